// Main against the stand-in SDK in a real JVM: the calls in their order,
// notices raised on the SDK's own thread reaching the main thread; and Main
// on a build without Java.
#include "client/publisher/main.h"

#include <gtest/gtest.h>

#include <mutex>

#include "client/core/game_app.h"
#include "client/publisher/toast_utils.h"
#include "client/core/test_data_dir.h"
#include "engine/core/log.h"
#include "engine/ui/text.h"

namespace ferrox::publisher {
namespace {

using engine::java::Bridge;
using engine::java::JValue;

// Engine console lines, from any thread.
class Console {
 public:
  // The sink holds a pointer to this object, so the destructor has to take it out again before the
  // lines go. Lines can arrive on the SDK's thread while a test reads, hence the lock in each
  // method.
  Console() {
    engine::SetLogSink([this](engine::LogLevel, std::string_view t) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.emplace_back(t);
    });
  }
  ~Console() { engine::SetLogSink({}); }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

#ifdef FERROX_JAVA

const engine::java::JavaClass kRecorder{"ferrox.publisher.standin.Recorder"};
const engine::java::JavaClass kSdk{"com.q7150.union.fcm.UnionFcmSDK"};

std::string Calls() { return std::get<std::string>(Bridge().CallStatic(kRecorder, "joined")); }
void ClearCalls() { Bridge().CallStatic(kRecorder, "clear"); }
// The flag is kept on the Java side and outlasts a test, so the fixture sets it to false each
// time.
void SetLaunchScreen(bool present) {
  const JValue arg[] = {JValue(present)};
  Bridge().CallStatic(kRecorder, "setLaunchScreen", arg);
}
// The tests look at recorded calls and log lines directly after this, so they rely on raiseNotice
// returning only when the listener has run.
void RaiseNotice(int code, const std::string& msg) {
  const JValue args[] = {JValue(code), JValue(msg)};
  Bridge().CallStatic(kSdk, "raiseNotice", args);
  ASSERT_EQ(engine::java::JavaBridge::LastError(), "");
}

class MainTest : public ::testing::Test {
 protected:
  MainTest() {
    auto& boot = eng.scene().CreateObject("Boot");
    boot.AddComponent<GameApp>();
    main = &boot.AddComponent<Main>();
    // The three settings must be in place before the first step, in which Main starts; with them
    // missing it leaves the SDK alone.
    main->gameId = "77";
    main->defaultPassword = "1234";
    main->contact = "help@example.test";
    auto& toast = eng.scene().CreateObject("Toast");
    label = &toast.AddComponent<engine::Text>();
    toast.AddComponent<ToastView>();
    ClearCalls();
    SetLaunchScreen(false);
    eng.Step(0.1f);  // Main starts
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) eng.Step(0.1f);
  }

  // Declared before the engine, so it is created first and destroyed last and hears the engine's
  // lines from start to end.
  Console console;
  engine::Engine eng{TestEngineSettings()};
  Main* main = nullptr;
  engine::Text* label = nullptr;
};

TEST_F(MainTest, StartBackKeyAndDestroyCallTheSdkInOrder) {
  ASSERT_TRUE(main->sdkStarted());
  EXPECT_EQ(Calls(),
            "new UnionFcmParam$Builder | setGameId(77) | setDefaultPassword(1234) | setContact(help@example.test) | "
            "build | initSDK(activity, 77, 1234, help@example.test, listener) | setDebug(false)");
  ClearCalls();
  Frames(2);
  EXPECT_FALSE(eng.app().quitRequested());
  eng.input().TapKey(engine::KeyCode::Escape);
  eng.Step(0.1f);
  EXPECT_EQ(Calls(), "activity.finish | LaunchActivity.exit");
  EXPECT_TRUE(eng.app().quitRequested());
  ClearCalls();
  eng.scene().Destroy(*eng.scene().Find("Boot"));
  eng.Step(0.1f);
  EXPECT_EQ(Calls(), "releaseSDK");
  EXPECT_TRUE(console.Has("destroy : 游戏对象被销毁了"));
}

TEST_F(MainTest, Notice2005QuitsOnlyWithALaunchScreen) {
  // The case without a launch screen has to come first: nothing here clears a quit request, so one
  // made in the first round would still show in the second. In both rounds the activity is
  // finished; only the quit differs.
  for (const bool present : {false, true}) {
    ClearCalls();
    SetLaunchScreen(present);
    RaiseNotice(2005, "exit");
    EXPECT_EQ(Calls(), "activity.finish | LaunchActivity.exit") << present;
    EXPECT_TRUE(console.Has(present ? "launchobject 不为空" : "launchobject 为空"));
    Frames(3);  // the quit arrives through the main thread's queue
    EXPECT_EQ(eng.app().quitRequested(), present);
  }
  EXPECT_TRUE(console.Has("code = 2005,msg = exit"));
}

TEST_F(MainTest, NoticesFromTheSdkThreadBecomeToastsOnTheMainThread) {
  const std::pair<int, const char*> cases[] = {
      {1001, "青少年模式已关闭"}, {1002, "青少年模式已开启"}, {1003, "游戏未设置找回密码联系方式"}};
  for (const auto& [code, text] : cases) {
    RaiseNotice(code, "m");
    EXPECT_EQ(label->text(), "") << "shown before the main thread ran";
    Frames(2);
    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(console.Has("code = " + std::to_string(code) + ",msg = m"));
    // Together with the two frames above this is 2.7 s, past the toast's 2 s, and it leaves the
    // label empty for the next round's first check.
    Frames(25);  // the toast goes after its two seconds
    EXPECT_EQ(label->text(), "");
  }
}

TEST_F(MainTest, OtherNoticesOnlyLogTheirLine) {
  // Lines may already have been logged at the start, so the check is for exactly one more line,
  // not for a total.
  const size_t before = console.Lines().size();
  ClearCalls();
  RaiseNotice(1004, "其他");
  // Nothing may be queued for the main thread; this is checked before the frames, which would
  // empty the queue.
  EXPECT_EQ(GameApp::instance()->pendingCount(), 0u);
  Frames(3);
  EXPECT_EQ(label->text(), "");
  EXPECT_FALSE(eng.app().quitRequested());
  EXPECT_EQ(Calls(), "");
  const auto lines = console.Lines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines.back(), "code = 1004,msg = 其他");
}

// Without the three settings no JVM is started and the SDK is left alone.
TEST(MainUnconfigured, StartsNothing) {
  Console console;
  // A JVM started by an earlier test may still be running, so the test compares with the state
  // before and doesn't simply expect false.
  const bool hadJvm = engine::java::BridgeStarted();
  engine::Engine eng{TestEngineSettings()};
  auto& m = eng.scene().CreateObject("Boot").AddComponent<Main>();
  eng.Step(0.1f);
  EXPECT_FALSE(m.sdkStarted());
  EXPECT_EQ(engine::java::BridgeStarted(), hadJvm);
  eng.input().TapKey(engine::KeyCode::Escape);
  eng.Step(0.1f);
  EXPECT_FALSE(eng.app().quitRequested());
}

#else

TEST(MainWithoutJava, LogsOnceThatTheSdkIsAbsentAndDoesNothingElse) {
  Console console;
  // Two engines in one process: the message must come once for both, so it is not tied to one
  // Main. The settings are complete, so the absent bridge is the only thing holding the SDK back.
  for (int i = 0; i < 2; ++i) {
    engine::Engine eng{TestEngineSettings()};
    auto& m = eng.scene().CreateObject("Boot").AddComponent<Main>();
    m.gameId = "77";
    m.defaultPassword = "1234";
    m.contact = "help@example.test";
    eng.Step(0.1f);
    eng.input().TapKey(engine::KeyCode::Escape);
    eng.Step(0.1f);
    EXPECT_FALSE(m.sdkStarted());
    EXPECT_FALSE(eng.app().quitRequested());
    eng.scene().Destroy(*eng.scene().Find("Boot"));
    eng.Step(0.1f);
  }
  EXPECT_EQ(console.Lines(), (std::vector<std::string>{"publisher SDK absent: this build has no Java bridge"}));
}

#endif

}  // namespace
}  // namespace ferrox::publisher
