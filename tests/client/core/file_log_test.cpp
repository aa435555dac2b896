/*
 * Checks a line log that writes to log/debugInfo.txt under a directory supplied by a callback.
 * Nothing is created until the first entry; from then on lines are appended and can be read back
 * at once. If that first attempt to open the file fails, or the log is disposed, later entries are
 * dropped without an error. Writers on several threads must still produce whole lines.
 */
#include "client/core/file_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/core/temp_dir.h"

namespace ferrox {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FileLog, CreatesTheLogDirectoryOnFirstEntryAndAppendsAcrossRuns) {
  TempDir dir;
  const auto file = dir.path() / "log" / "debugInfo.txt";
  {
    FileLog log([&] { return dir.path(); });
    // Constructing the log touches no files; the directory appears with the first entry.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "log"));
    log.WriteLog("first");
    EXPECT_EQ(log.path(), file);
    // Flushed per line: visible before the log is closed.
    EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"first"}));
  }
  FileLog again([&] { return dir.path(); });
  again.WriteLog("second");
  // An empty entry still takes up a line of its own.
  again.WriteLog("");
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"first", "second", ""}));
}

TEST(FileLog, UnopenableFileTurnsLoggingOffQuietly) {
  TempDir dir;
  // A plain file where the "log" directory should be.
  std::ofstream(dir.path() / "log") << "in the way";
  // Counts how often the directory is asked for. It stays at 1 because the failed first attempt is
  // remembered and not repeated.
  int asked = 0;
  FileLog log([&] {
    ++asked;
    return dir.path();
  });
  log.WriteLog("dropped");
  // Fixing the obstacle later does not turn logging back on.
  std::filesystem::remove(dir.path() / "log");
  log.WriteLog("still dropped");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "log"));
}

TEST(FileLog, DisposeStopsLaterEntries) {
  TempDir dir;
  FileLog log([&] { return dir.path(); });
  log.WriteLog("kept");
  // After this the object can still be called, but entries go nowhere.
  log.Dispose();
  log.WriteLog("dropped");
  EXPECT_EQ(ReadLines(dir.path() / "log" / "debugInfo.txt"), (std::vector<std::string>{"kept"}));
}

TEST(FileLog, ConcurrentWritersProduceWholeLines) {
  TempDir dir;
  FileLog log([&] { return dir.path(); });
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // Long lines, so that a torn write would show.
  const std::string pad(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = "t";
        line.append(std::to_string(t)).append(" ").append(std::to_string(i)).append(" ").append(pad);
        log.WriteLog(line);
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = ReadLines(dir.path() / "log" / "debugInfo.txt");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::string> seen;
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    int t = -1, i = -1;
    // The field limit of 399 leaves room for the terminator, and the 300 characters of padding fit
    // well within it.
    char rest[400] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d %399s", &t, &i, rest), 3) << line;
    ASSERT_EQ(rest, pad) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // Each thread's lines keep their order.
    EXPECT_EQ(i, next[t]++);
    seen.insert(line);
  }
  // Thread and line number make each text unique, so a line written twice would leave the set
  // smaller than the 8 * 400 = 3200 lines.
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
}  // namespace ferrox
