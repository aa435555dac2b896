// `ferrox run` as a real child process on a scene file of the repository.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct Output {
  std::string text;
  int status = -1;
};

// Empty when the variable is unset, and RunFerrox then starts nothing.
std::string SourceScenes() {
  const char* src = std::getenv("FERROX_SOURCE");  // ctest sets it with FERROX_BIN
  return src ? std::string(src) + "/game/scenes" : std::string();
}

// The status stays -1, a value no normal exit gives, when a setting is missing, the pipe cannot be
// opened or a signal ends the child.
Output RunFerrox(const std::string& args, const std::string& scenes = SourceScenes()) {
  const char* bin = std::getenv("FERROX_BIN");
  Output out;
  if (!bin || scenes.empty()) return out;
  // Only stdout is kept: anything the child logs to stderr would break the exact comparisons of
  // the text.
  const std::string cmd = std::string(bin) + "/ferrox run " + args + " --scenes " + scenes + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) out.text += buf.data();
  // pclose waits for the child and returns a packed wait status, so an exit with 2 reads as 2 only
  // after WEXITSTATUS.
  const int rc = pclose(p);
  out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(FerroxRun, PrintsTheKnownPathOfTheWalkScene) {
  // 30 frames at 20 a second cover 1.5 s of scene time. The whole text is compared, so an extra,
  // missing or reordered transition fails the test.
  auto out = RunFerrox("fsm_walk --frames 30 --fps 20");
  ASSERT_EQ(out.status, 0) << out.text;
  EXPECT_EQ(out.text,
            "Walker/Path: (none) -> Start (START)\n"
            "Walker/Lamp/Light: (none) -> Off (START)\n"
            "Walker/Path: Start -> Step (FINISHED)\n"
            "Walker/Path: Step -> Rest (MORE)\n"
            "Walker/Path: Rest -> Step (ON)\n"
            "Walker/Path: Step -> Rest (MORE)\n"
            "Walker/Path: Rest -> Step (ON)\n"
            "Walker/Path: Step -> Signal (ENOUGH)\n"
            "Walker/Lamp/Light: Off -> On (LIGHT)\n"
            "Walker/Path: Signal -> Done (FINISHED)\n");
}

TEST(FerroxRun, RunsScenesThatUseTheGamesOwnActions) {
  // ActivateGameObject belongs to the game, not to the state-machine layer.
  const auto dir = std::filesystem::temp_directory_path() / ("ferrox_run_" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of this statement, so the scene is fully on disk before
  // the child opens it.
  std::ofstream(dir / "panel.json") << R"({"objects": [{"name": "UI", "machines": [{"name": "Flow", "states": [
    {"name": "Show", "actions": [{"type": "ActivateGameObject", "gameObject": {"ref": "UI/Panel"}}],
     "transitions": {"FINISHED": "Shown"}},
    {"name": "Shown"}]}], "children": [{"name": "Panel", "active": false}]}]})";
  auto out = RunFerrox("panel --frames 2", dir.string());
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the folder behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(out.status, 0) << out.text;
  EXPECT_EQ(out.text,
            "UI/Flow: (none) -> Show (START)\n"
            "UI/Flow: Show -> Shown (FINISHED)\n");
}

TEST(FerroxRun, UnknownSceneFailsWithStatusTwo) { EXPECT_EQ(RunFerrox("no_such_scene --frames 1").status, 2); }

TEST(FerroxRun, FramesAndSecondsExcludeEachOther) { EXPECT_NE(RunFerrox("fsm_walk --frames 1 --seconds 1").status, 0); }

}  // namespace
