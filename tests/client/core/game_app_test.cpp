/*
 * Drives the GameApp message queue through a real engine and checks on which frame each posted
 * message reaches its listeners. Posts enter through the static GameApp::Post, wait in the queue,
 * and come out one per engine step through the EventDispatch singleton. The fixture turns each
 * delivery into a "key@frame" string, so a single comparison covers both order and timing. Several
 * tests also pin the locking: a listener may post from its own thread, while a post from another
 * thread waits until the listener returns.
 */
#include "client/core/game_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/event_dispatch.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

struct FakeResponse {
  int id;
};

// A scene with one GameApp; listeners record "key@frame" into `published`.
class GameAppTest : public ::testing::Test {
 protected:
  GameAppTest() { app = &eng.scene().CreateObject("GameApp").AddComponent<GameApp>(); }
  ~GameAppTest() override {
    // EventDispatch outlives the fixture and the stored lambdas capture this, so each key must be
    // unregistered here. The handler repeats the owner and number used in Listen but carries no
    // function.
    for (const auto& key : keys) EventDispatch::instance().RemoveEvent(key, EventHandler(this, key.size(), nullptr));
  }
  void Listen(const std::string& key, std::function<void(const engine::ParamArr&)> also = nullptr) {
    keys.push_back(key);
    EventDispatch::instance().AddEvent(key,
                                       EventHandler(this, key.size(), [this, key, also](const engine::ParamArr& a) {
                                         published.push_back(key + "@" + std::to_string(eng.time().frameCount));
                                         // Recording comes before the extra callback, so a
                                         // delivery still shows up in the results when that
                                         // callback throws.
                                         args.push_back(a);
                                         if (also) also(a);
                                       }));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) eng.Step(1.0f / 30);
  }

  engine::Engine eng{TestEngineSettings()};
  GameApp* app = nullptr;
  std::vector<std::string> keys;
  std::vector<std::string> published;
  std::vector<engine::ParamArr> args;
};

TEST_F(GameAppTest, DefaultsAndRegistration) {
  EXPECT_EQ(app->host, "127.0.0.1");
  EXPECT_EQ(app->port, 9002);
  EXPECT_EQ(GameApp::instance(), app);
  // A later application object replaces the earlier one.
  auto& second = eng.scene().CreateObject("Second").AddComponent<GameApp>();
  // The first object is still alive at this point, so the latest registration wins even without a
  // destruction in between.
  EXPECT_EQ(GameApp::instance(), &second);
}

TEST_F(GameAppTest, TwoPostsInOneFrameArePublishedOnConsecutiveFramesInOrder) {
  Listen("Enum_A");
  Listen("Enum_B");
  // Uses up frame 1 with an empty queue, so the two posts come out on frames 2 and 3.
  Frames(1);
  GameApp::Post("Enum_A", engine::Value::FromShared(std::make_shared<FakeResponse>(FakeResponse{1})));
  GameApp::Post("Enum_B", engine::Value::FromShared(std::make_shared<FakeResponse>(FakeResponse{2})));
  Frames(3);
  EXPECT_EQ(published, (std::vector<std::string>{"Enum_A@2", "Enum_B@3"}));
  ASSERT_EQ(args.size(), 2u);
  ASSERT_EQ(args[0].size(), 1u);
  EXPECT_EQ(args[0][0].AsShared<FakeResponse>()->id, 1);
  EXPECT_EQ(args[1][0].AsShared<FakeResponse>()->id, 2);
}

TEST_F(GameAppTest, NoticeWithoutResponseArrivesAsOneEmptyElement) {
  Listen("Discconnect_Notify");
  GameApp::Post(MsgPair{"Discconnect_Notify", {}});
  Frames(1);
  ASSERT_EQ(args.size(), 1u);
  // The listener can read element 0 without a size check, even when the message had no response.
  ASSERT_EQ(args[0].size(), 1u);
  EXPECT_TRUE(args[0][0].IsNone());
}

TEST_F(GameAppTest, ListenerMayPostAgainWithoutBlocking) {
  Listen("Enum_Second");
  // Posts on the thread that already holds the queue lock. The follow-up waits for the next step,
  // hence @2 rather than @1.
  Listen("Enum_First", [](const engine::ParamArr&) { GameApp::Post("Enum_Second"); });
  GameApp::Post("Enum_First");
  Frames(3);
  EXPECT_EQ(published, (std::vector<std::string>{"Enum_First@1", "Enum_Second@2"}));
}

TEST_F(GameAppTest, PostsFromOtherThreadsArriveInPostingOrder) {
  constexpr int kPosts = 50;
  for (int i = 0; i < kPosts; ++i) Listen("Enum_" + std::to_string(i));
  std::thread poster([] {
    for (int i = 0; i < kPosts; ++i) GameApp::Post("Enum_" + std::to_string(i));
  });
  poster.join();
  EXPECT_EQ(app->pendingCount(), static_cast<std::size_t>(kPosts));
  // One message per frame needs 50 frames, with message i on frame i + 1. The two extra frames
  // would expose a duplicate delivery.
  Frames(kPosts + 2);
  ASSERT_EQ(published.size(), static_cast<std::size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(published[i], "Enum_" + std::to_string(i) + "@" + std::to_string(i + 1));
}

TEST_F(GameAppTest, BackgroundPostWaitsWhileAListenerRuns) {
  std::atomic<bool> posted{false};
  std::thread poster;
  Listen("Enum_Slow", [&](const engine::ParamArr&) {
    poster = std::thread([&] {
      GameApp::Post("Enum_Late");
      posted = true;
    });
    // The queue lock is held while this listener runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted.load());
  });
  GameApp::Post("Enum_Slow");
  Frames(1);
  // Joining first guarantees that the late post has finished, so the flag and the count of one
  // pending message are settled.
  poster.join();
  EXPECT_TRUE(posted.load());
  EXPECT_EQ(app->pendingCount(), 1u);
}

TEST_F(GameAppTest, ListenerFailureIsContainedAndTheQueueGoesOn) {
  Listen("Enum_Bad", [](const engine::ParamArr&) { throw std::runtime_error("listener failed"); });
  Listen("Enum_Good");
  GameApp::Post("Enum_Bad");
  GameApp::Post("Enum_Good");
  Frames(2);
  // The failed message counts as consumed: it isn't retried on frame 2, which goes to the next
  // one.
  EXPECT_EQ(published, (std::vector<std::string>{"Enum_Bad@1", "Enum_Good@2"}));
}

TEST(GameAppWithoutApp, PostIsDroppedWithoutCrashing) {
  engine::Engine eng{TestEngineSettings()};
  {
    auto& o = eng.scene().CreateObject("Gone");
    o.AddComponent<GameApp>();
    eng.scene().Destroy(o);
    // Destruction completes during a step, so the instance pointer is checked only after it.
    eng.Step(0.1f);
  }
  EXPECT_EQ(GameApp::instance(), nullptr);
  GameApp::Post("Enum_Nobody");
}

}  // namespace
}  // namespace ferrox
