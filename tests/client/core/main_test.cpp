/*
 * Checks how Main passes its life cycle on to a publisher SDK: init on the first step, the back
 * key when Escape goes down, release on destruction. A recording SDK collects the calls in order,
 * and a log sink captures the text written on destruction. The same key press must also request
 * that the application quit, with or without an SDK supplied.
 */
#include "client/core/main.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/quit_on_escape_or_back.h"
#include "engine/core/log.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

struct RecordingSdk : IPublisherSdk {
  // Shared ownership lets the test read the list after the engine and the SDK object are gone.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  void InitSDK() override { calls->push_back("init"); }
  void OnBackKey() override { calls->push_back("back"); }
  void ReleaseSDK() override { calls->push_back("release"); }
};

TEST(Main, StartsTheSdkHandsItTheBackKeyAndReleasesIt) {
  std::vector<std::string> console;
  engine::SetLogSink([&](engine::LogLevel, std::string_view t) { console.emplace_back(t); });
  auto sdk = std::make_shared<RecordingSdk>();
  auto calls = sdk->calls;
  {
    engine::Engine eng{TestEngineSettings()};
    auto& obj = eng.scene().CreateObject("Main");
    obj.AddComponent<Main>(sdk);
    EXPECT_TRUE(calls->empty());  // at start, not at creation
    eng.Step(0.1f);
    EXPECT_EQ(*calls, (std::vector<std::string>{"init"}));
    eng.Step(0.1f);
    // A step without a key press must not request quitting, which ties the later request to
    // Escape.
    EXPECT_FALSE(eng.app().quitRequested());
    eng.input().TapKey(engine::KeyCode::Escape);
    eng.Step(0.1f);
    EXPECT_TRUE(eng.app().quitRequested());
    EXPECT_EQ(*calls, (std::vector<std::string>{"init", "back"}));
    eng.scene().Destroy(obj);
    eng.Step(0.1f);
  }
  // The sink refers to the local console vector, so it must be replaced before that vector goes
  // out of scope.
  engine::SetLogSink({});
  // Release appears once, although both the object and then the whole engine have been torn down.
  EXPECT_EQ(*calls, (std::vector<std::string>{"init", "back", "release"}));
  EXPECT_NE(std::find(console.begin(), console.end(), "destroy : 游戏对象被销毁了"), console.end());
}

TEST(Main, DefaultSdkDoesNothing) {
  engine::Engine eng{TestEngineSettings()};
  eng.scene().CreateObject("Main").AddComponent<Main>();
  eng.Step(0.1f);
  eng.input().TapKey(engine::KeyCode::Escape);
  eng.Step(0.1f);
  EXPECT_TRUE(eng.app().quitRequested());
}

TEST(QuitOnEscapeOrBack, QuitsOnlyWhenTheBackKeyGoesDown) {
  const struct {
    engine::KeyCode key;
    bool quits;
  } cases[] = {{engine::KeyCode::Escape, true}, {engine::KeyCode::Space, false}, {engine::KeyCode::Backspace, false}};
  for (const auto& c : cases) {
    engine::Engine eng{TestEngineSettings()};
    eng.scene().CreateObject("Quit").AddComponent<QuitOnEscapeOrBack>();
    eng.Step(0.1f);
    eng.input().TapKey(c.key);
    eng.Step(0.1f);
    EXPECT_EQ(eng.app().quitRequested(), c.quits) << static_cast<int>(c.key);
  }
}

}  // namespace
}  // namespace ferrox
