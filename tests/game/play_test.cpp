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

TEST(FerroxCommand, ActionsListsTheSignInActionsWithTooltips) {
  const ProcessResult run = Ferrox("actions --category 'Ferrox->>>> Actions'");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"FerroxLoginAction  -- 账号登录状态机", "FerroxRegistAction  -- 账号登录状态机", "FerroxCheckNick  -- 检测昵称",
        "FerroxRegistNick  -- 注册昵称", "NickSensiveAction  -- 检测昵称", "GameVersionAction"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_NE(run.output.find("successEvent (event), failureEvent (event), checkEvent (event)"), std::string::npos)
      << run.output;
}

TEST(FerroxCommand, HelpAndBadInput) {
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--help", 0, "client"},
      {"play --help", 0, "--var-dir"},
      {"client --help", 0, "--try-nick"},
      {"actions --category nothing-like-this", 1, "no category"},
      {"", 2, "A subcommand is required"},
      {"play --timeout 0", 105, "--timeout"},
      {"play --bin-dir /proc/ferrox-no-such-dir --var-dir /proc/ferrox-no-such-dir", 2, "cannot create"},
      {"client", 106, "--bot"},
      {"client --bot x --account localhost:9002 --data-dir /tmp", 2, "numeric IPv4 HOST:PORT"},
      {"client --bot x --account 127.0.0.1:99999 --data-dir /tmp", 2, "numeric IPv4 HOST:PORT"},
      {"client --bot x --words ftp://x --data-dir /tmp", 2, "http:// URL"},
      {"client --bot x --data-dir /proc/ferrox-no-such-dir", 2, "cannot use --data-dir"},
      {"play --words /nonexistent/words.txt --var-dir " + testing::TempDir() + "ferrox-play-bad", 2, "is missing"},
      {"fly", 109, "fly"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Ferrox(c.args);
    EXPECT_NE(run.status, -1) << c.args;
    if (c.status == 0)
      EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    else
      EXPECT_NE(run.status, 0) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
}

}  // namespace
}  // namespace ferrox::game
