// Frame loop and time, runners, quit, screen and application facts.
#include "engine/runtime/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace engine {
namespace {

using testing::LogCapture;

// Samples time facts through the static facades.
class Clock : public Behaviour {
 public:
  // One pair of delta time and frame number for each Update call, so its size is also the number
  // of frames in which this behaviour ran.
  std::vector<std::pair<float, std::int64_t>> seen;
  bool quit_at_3 = false;
  void Update() override {
    seen.emplace_back(Time::deltaTime(), Time::frameCount());
    if (quit_at_3 && Time::frameCount() == 3) Application::Quit();
  }
};

TEST(EngineTest, TimeAdvancesOnlyByStep) {
  Engine eng(testing::TempSettings());
  auto& c = eng.scene().CreateObject("C").AddComponent<Clock>();
  eng.Step(0.02f);
  eng.Step(0.05f);
  ASSERT_EQ(c.seen.size(), 2u);
  EXPECT_FLOAT_EQ(c.seen[1].first, 0.05f);
  EXPECT_EQ(c.seen[1].second, 2);
  EXPECT_NEAR(eng.time().time, 0.07, 1e-6);
  eng.Step(-1);  // nonsense dt is treated as 0
  EXPECT_NEAR(eng.time().time, 0.07, 1e-6);
}

TEST(EngineTest, RunnersStepAtFixedRateAndStopOnQuit) {
  Engine eng(testing::TempSettings());
  auto& c = eng.scene().CreateObject("C").AddComponent<Clock>();
  // Half a second at 20 frames per second is 10 frames of 0.05 each, and the runner returns the
  // number of frames it ran.
  EXPECT_EQ(eng.RunFor(0.5, 20), 10);
  EXPECT_NEAR(eng.time().time, 0.5, 1e-6);
  EXPECT_EQ(c.seen.size(), 10u);
  EXPECT_FLOAT_EQ(c.seen[0].first, 0.05f);
}

TEST(EngineTest, QuitStopsTheRunner) {
  Engine eng(testing::TempSettings());
  auto& c = eng.scene().CreateObject("C").AddComponent<Clock>();
  c.quit_at_3 = true;
  // Quit is requested during the Update of frame 3, and that frame counts as run, so the runner
  // returns 3 instead of 100.
  EXPECT_EQ(eng.RunFrames(100, 60), 3);
  EXPECT_TRUE(eng.app().quitRequested());
  int n = 0;
  // The condition would hold only on its 1001st call. With quit already requested, the result is
  // false.
  EXPECT_FALSE(eng.RunUntil([&] { return ++n > 1000; }, 1.0));
}

TEST(EngineTest, RunUntilStopsWhenTheConditionHolds) {
  Engine eng(testing::TempSettings());
  EXPECT_TRUE(eng.RunUntil([&] { return eng.time().frameCount == 5; }, 10.0, 30));
  EXPECT_EQ(eng.time().frameCount, 5);
  // A condition that never holds ends by timeout: 0.5 seconds at 10 per second adds 5 frames to
  // the 5 already counted.
  EXPECT_FALSE(eng.RunUntil([] { return false; }, 0.5, 10));
  EXPECT_EQ(eng.time().frameCount, 10);
}

TEST(EngineTest, ScreenRecordsResolutionRequests) {
  EngineSettings s = testing::TempSettings();
  s.screenWidth = 2340;
  s.screenHeight = 1080;
  Engine eng(s);
  EXPECT_EQ(Screen::width(), 2340);
  Screen::SetResolution(1387, 640, true);
  EXPECT_EQ(Screen::width(), 1387);
  EXPECT_EQ(Screen::height(), 640);
  // The initial size from the settings is not recorded as a request, so only the SetResolution
  // call is in the history.
  ASSERT_EQ(eng.screen().history().size(), 1u);
  EXPECT_EQ(eng.screen().history()[0], (Resolution{1387, 640, true}));
}

TEST(EngineTest, DeviceIdIsStablePerDataPath) {
  EngineSettings s = testing::TempSettings();
  // Clearing the directory means the first engine cannot find an id left by an earlier run.
  std::filesystem::remove_all(s.dataPath);
  std::string first;
  {
    // The block destroys this engine before the next one starts, so the matching id has to come
    // from the data path and not from shared live state.
    Engine eng(s);
    EXPECT_EQ(Application::persistentDataPath(), s.dataPath);
    first = Application::deviceUniqueIdentifier();
    EXPECT_EQ(first.size(), 32u);
  }
  {
    Engine eng(s);
    EXPECT_EQ(Application::deviceUniqueIdentifier(), first);
  }
  EngineSettings other = s;
  other.dataPath += "_other";
  std::filesystem::remove_all(other.dataPath);
  testing::RemoveAtExit(other.dataPath);
  Engine eng(other);
  EXPECT_NE(eng.app().deviceUniqueIdentifier(), first);
}

TEST(EngineTest, DefaultDataPathFollowsXdg) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied now because the pointer from getenv may become invalid once setenv changes the
  // variable.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(AppState::DefaultDataPath(), "/tmp/xdg-test/ferrox");
  unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (home) { EXPECT_EQ(AppState::DefaultDataPath(), std::string(home) + "/.local/share/ferrox"); }
  // Puts the caller's value back for later tests in the same process; if there was none, the
  // variable simply stays unset.
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace engine
