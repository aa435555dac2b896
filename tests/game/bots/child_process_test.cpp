/*
 * Starts small shell programs as real children and checks what is reported about their output,
 * their end and their CPU time. Output is collected while the caller waits or reads, and Poll
 * yields the exit status once the child has ended. Waits are bounded, so a silent child cannot
 * hang the tests.
 */
#include "game/bots/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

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
  // The child can end with output still in the pipe, so one more read follows the exit.
  p.ReadLines(10ms);
  EXPECT_EQ(*p.Poll(), 3);
  ASSERT_EQ(p.Output().size(), 3u);
  EXPECT_EQ(p.Output()[2], "three");  // the unterminated last line counts
}

TEST(ChildProcess, StopEndsALongRunningChild) {
  ChildProcess p;
  // exec puts sleep in the shell's place, so the signal from Stop reaches the sleeping process
  // itself.
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "echo listening on 127.0.0.1:1; exec sleep 30"}));
  std::string line;
  ASSERT_TRUE(p.WaitForLine("listening on ", 5s, line));
  EXPECT_EQ(line.substr(13), "127.0.0.1:1");
  // Death by a signal is reported the shell's way, 128 plus its number: 143 for SIGTERM.
  EXPECT_EQ(p.Stop(2000ms), 128 + SIGTERM);
  EXPECT_FALSE(p.Running());
}

// A busy child's CPU as /proc shows it while it runs: more than nothing, and
// no more than the kernel's own count once the child has been waited for.
TEST(ChildProcess, CpuSecondsOfARunningChild) {
  // RUSAGE_CHILDREN counts a child only after it has been waited for, so the total grows once Stop
  // is done. Subtracting `before` removes the children of earlier tests.
  auto waited = [] {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  ChildProcess p;
  EXPECT_EQ(p.CpuSeconds(), 0);  // not started
  const double before = waited();
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "while :; do :; done"})) << p.Error();
  double seen = 0;
  // At most 500 naps of 20 ms, or about 10 s, for a busy loop to use 0.05 s of CPU.
  for (int i = 0; i < 500 && seen < 0.05; ++i) {
    std::this_thread::sleep_for(20ms);
    seen = p.CpuSeconds();
  }
  EXPECT_GE(seen, 0.05);
  p.Stop();
  EXPECT_EQ(p.CpuSeconds(), 0);  // gone
  EXPECT_LE(seen, waited() - before + 0.02);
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
  // Well below the 10 s allowed, so the child's end must have cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace ferrox::bots
