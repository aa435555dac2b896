#include "game/play.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/core/temp_dir.h"

namespace ferrox::game {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Play, BootsTheCoreAndRunsTheRequestedFrames) {
  TempDir dir;
  PlayOptions options;
  options.seconds = 2;
  options.fps = 30;
  options.dataDir = dir.path().string();
  options.realTime = false;
  const PlayReport r = RunPlay(options);
  EXPECT_EQ(r.frames, 60);
  EXPECT_NEAR(r.frameSeconds, 2.0, 1e-3);
  EXPECT_EQ(r.scene, "Boot");
  EXPECT_EQ(r.behaviours,
            (std::vector<std::string>{"GameApp", "TimeManager", "DontDestoryObj", "QuitOnEscapeOrBack", "Resolution"}));
  EXPECT_EQ(r.queueFrame, 1);
  EXPECT_EQ(r.heartbeats, 2);
  EXPECT_EQ(r.appliedWidth, 1136);
  EXPECT_EQ(r.appliedHeight, 640);
  EXPECT_EQ(r.logFile, (dir.path() / "log" / "debugInfo.txt").string());
  const auto lines = ReadLines(r.logFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Log--->ferrox play: boot");
  EXPECT_EQ(lines.back(), "Log--->ferrox play: 60 frames");
  const auto report = FormatPlayReport(r, options);
  EXPECT_NE(report.find("ran 60 frames at 30 fps"), std::string::npos) << report;
  EXPECT_NE(report.find("log file: " + r.logFile), std::string::npos) << report;
}

struct ProcessResult {
  int status;
  std::string output;
};

ProcessResult Ferrox(const std::string& args) {
  const char* bin = getenv("FERROX_BIN");
  const std::string cmd = std::string(bin ? bin : "build/bin") + "/ferrox " + args + " 2>&1";
  ProcessResult run{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return run;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) run.output.append(buf.data(), n);
  const int st = pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

TEST(FerroxCommand, PlayExitsZeroAndSaysWhatHappened) {
  TempDir dir;
  const ProcessResult run = Ferrox("play --seconds 1 --fps 20 --fast --data-dir '" + dir.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("ran 20 frames at 20 fps"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("published on frame 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find((dir.path() / "log" / "debugInfo.txt").string()), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "log" / "debugInfo.txt"));
}

TEST(FerroxCommand, HelpAndBadInput) {
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--help", 0, "play"},
      {"play --help", 0, "--seconds"},
      {"", 2, "A subcommand is required"},
      {"play --fps 0", 105, "--fps"},
      {"play --seconds abc", 105, "--seconds"},
      {"fly", 109, "fly"},
      {"play --fast --data-dir /proc/ferrox-no-such-dir", 2, "cannot use --data-dir"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Ferrox(c.args);
    EXPECT_NE(run.status, -1) << c.args;
    if (c.status == 0) EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    else EXPECT_NE(run.status, 0) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
}

}  // namespace
}  // namespace ferrox::game
