#include "game/bots/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

namespace ferrox::bots {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ReadsLinesAndExitStatus) {
  ChildProcess p;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "echo one; printf 'two\\nthree'; exit 3"})) << p.Error();
  std::string line;
  ASSERT_TRUE(p.WaitForLine("two", 5s, line));
  EXPECT_EQ(line, "two");
  while (!p.Poll()) p.ReadLines(10ms);
  p.ReadLines(10ms);
  EXPECT_EQ(*p.Poll(), 3);
  ASSERT_EQ(p.Output().size(), 3u);
  EXPECT_EQ(p.Output()[2], "three");  // the unterminated last line counts
}

TEST(ChildProcess, StopEndsALongRunningChild) {
  ChildProcess p;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "echo listening on 127.0.0.1:1; exec sleep 30"}));
  std::string line;
  ASSERT_TRUE(p.WaitForLine("listening on ", 5s, line));
  EXPECT_EQ(line.substr(13), "127.0.0.1:1");
  EXPECT_EQ(p.Stop(2000ms), 128 + SIGTERM);
  EXPECT_FALSE(p.Running());
}

TEST(ChildProcess, MissingProgramIsReported) {
  ChildProcess p;
  EXPECT_FALSE(p.Start({"/nonexistent/ferrox-nothing"}));
  EXPECT_NE(p.Error().find("/nonexistent/ferrox-nothing"), std::string::npos);
}

TEST(ChildProcess, WaitGivesUpWhenTheChildEndsSilently) {
  ChildProcess p;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "exit 0"}));
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.WaitForLine("listening on ", 10s, line));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace ferrox::bots
