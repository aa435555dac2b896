// `ferrox run` as a real child process on a scene file of the repository.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

struct Output {
  std::string text;
  int status = -1;
};

Output RunFerrox(const std::string& args) {
  const char* bin = std::getenv("FERROX_BIN");
  const char* src = std::getenv("FERROX_SOURCE");
#ifdef FERROX_SOURCE_DIR
  if (!src) src = FERROX_SOURCE_DIR;
#endif
  Output out;
  if (!bin || !src) return out;
  const std::string cmd = std::string(bin) + "/ferrox run " + args + " --scenes " + src + "/game/scenes 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) out.text += buf.data();
  const int rc = pclose(p);
  out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(FerroxRun, PrintsTheKnownPathOfTheWalkScene) {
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

TEST(FerroxRun, UnknownSceneFailsWithStatusTwo) {
  EXPECT_EQ(RunFerrox("no_such_scene --frames 1").status, 2);
}

TEST(FerroxRun, FramesAndSecondsExcludeEachOther) {
  EXPECT_NE(RunFerrox("fsm_walk --frames 1 --seconds 1").status, 0);
}

}  // namespace
