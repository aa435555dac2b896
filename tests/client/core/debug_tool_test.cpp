/*
 * Checks which debug calls reach the log file, which reach the console, and how the level mask and
 * the room switch filter them. Plain, warning, error and net entries go to the file with a prefix;
 * the colour variants go to the console in colour tags. The fixture collects console text through
 * a log sink and compares only the lines added to the file since the test began. The mask and the
 * room switch are static, so they must be reset after a test or they would affect the next one.
 */
#include "client/core/debug_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/file_log.h"
#include "client/core/path_util.h"
#include "engine/core/log.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

// Captures the engine console and reads what this test appended to the real
// debug log file. Restores the level settings afterwards.
class DebugToolTest : public ::testing::Test {
 protected:
  // The engine member is built before this runs, so the data path is already fixed when the log
  // file is first read. The file may hold lines from earlier tests; remembering their count lets a
  // test skip them.
  void SetUp() override {
    engine::SetLogSink([this](engine::LogLevel, std::string_view text) {
      // Log text may arrive from several threads, so the list is guarded here and in Console().
      std::lock_guard<std::mutex> lock(m_consoleLock);
      m_console.emplace_back(text);
    });
    m_start = FileLines().size();
  }
  void TearDown() override {
    // The sink captures this fixture and must be removed before the fixture is destroyed.
    engine::SetLogSink({});
    DebugTool::current = DebugTool::Debug_FULL;
    DebugTool::showRoomLog = true;
  }
  static std::filesystem::path LogFile() {
    return std::filesystem::path(PathUtil::filepath()) / "log" / "debugInfo.txt";
  }
  static std::vector<std::string> FileLines() {
    std::ifstream in(LogFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> NewFileLines() const {
    auto lines = FileLines();
    // The min keeps the start within the list if the file now has fewer lines than at setup;
    // otherwise the range would begin past its end.
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_start, lines.size())), lines.end()};
  }
  // Returns a copy taken under the lock, so callers can compare it while logging goes on.
  std::vector<std::string> Console() {
    std::lock_guard<std::mutex> lock(m_consoleLock);
    return m_console;
  }

  engine::Engine m_engine{TestEngineSettings()};  // fixes the data path for the process

 private:
  std::size_t m_start = 0;
  std::mutex m_consoleLock;
  std::vector<std::string> m_console;
};

TEST_F(DebugToolTest, FileEntriesCarryTheirPrefixesAndNothingElse) {
  DebugTool::Log("hello");
  DebugTool::Log(engine::Value());  // an empty value gives empty text
  DebugTool::Log(42);
  DebugTool::Log(std::size_t{7});
  DebugTool::Log(true);
  DebugTool::Log(0.25);
  DebugTool::Warning("careful");
  DebugTool::Error("broken");
  DebugTool::Net("packet 7");
  EXPECT_EQ(NewFileLines(),
            (std::vector<std::string>{"Log--->hello", "Log--->", "Log--->42", "Log--->7", "Log--->True", "Log--->0.25",
                                      "warning--->careful", "Error--->broken", "Net--->packet 7"}));
  // The calls above write to the file alone; the console stays empty.
  EXPECT_TRUE(Console().empty());
  EXPECT_EQ(FileLog::instance().path(), LogFile());
  // Going up twice from debugInfo.txt passes the "log" folder and arrives at the data directory.
  EXPECT_EQ(LogFile().parent_path().parent_path(), TestDataDir());
}

TEST_F(DebugToolTest, ColourVariantsGoToTheConsoleOnly) {
  DebugTool::LogRed("r");
  DebugTool::LogOrange("o");
  DebugTool::LogBlue(engine::Value(1.5f));
  DebugTool::LogGreen("g");
  DebugTool::LogYellow("y");
  EXPECT_EQ(Console(), (std::vector<std::string>{"<color=red>-> r</color>", "<color=orange>-> o</color>",
                                                 "<color=blue>-> 1.5</color>", "<color=green>-> g</color>",
                                                 "<color=yellow>-> y</color>"}));
  EXPECT_TRUE(NewFileLines().empty());
}

TEST_F(DebugToolTest, LevelMaskSelectsWhatIsWritten) {
  const struct {
    std::uint32_t mask;
    std::vector<std::string> file;
    std::size_t consoleEntries;
  } cases[] = {
      {DebugTool::Debug_Error, {"Error--->e"}, 0},
      {DebugTool::Debug_NULL, {}, 0},
      {DebugTool::Debug_Log, {"Log--->l"}, 1},
      {DebugTool::Debug_Warning | DebugTool::Debug_Net, {"warning--->w", "Net--->n"}, 0},
      {DebugTool::Debug_FULL, {"Log--->l", "warning--->w", "Error--->e", "Net--->n"}, 1},
  };
  // File and console keep growing across the cases, so each case counts what is there first and
  // looks only at what it added.
  for (const auto& c : cases) {
    const std::size_t before = FileLines().size();
    const std::size_t consoleBefore = Console().size();
    DebugTool::current = c.mask;
    DebugTool::Log("l");
    DebugTool::Warning("w");
    DebugTool::Error("e");
    DebugTool::Net("n");
    // Colour output obeys the same bit as Log. With the warning and net bits set, the file gains
    // "w" and "n" in call order and the console gains nothing.
    DebugTool::LogRed("r");
    const auto lines = FileLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.file)
        << "mask " << c.mask;
    EXPECT_EQ(Console().size() - consoleBefore, c.consoleEntries) << "mask " << c.mask;
  }
}

TEST_F(DebugToolTest, RoomChannelIsSwitchedAsAGroup) {
  DebugTool::RoomLog("a");
  DebugTool::RoomWarning("b");
  DebugTool::RoomError("c");
  DebugTool::RoomNet("d");
  DebugTool::showRoomLog = false;
  DebugTool::RoomLog("x");
  DebugTool::RoomWarning("x");
  DebugTool::RoomError("x");
  DebugTool::RoomNet("x");
  DebugTool::showRoomLog = true;
  // The room channel still obeys the level mask.
  DebugTool::current = DebugTool::Debug_Net;
  DebugTool::RoomLog("masked");
  DebugTool::RoomNet("e");
  EXPECT_EQ(NewFileLines(),
            (std::vector<std::string>{"Log--->a", "warning--->b", "Error--->c", "Net--->d", "Net--->e"}));
}

TEST_F(DebugToolTest, ThreadsLoggingAtOnceWriteWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  // A long body makes it likelier that a mixed or torn line would show.
  const std::string body(200, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) DebugTool::Net(std::to_string(t) + ":" + body);
    });
  }
  // Joining first ensures that the writers are done before the file is read.
  for (auto& th : threads) th.join();
  const auto lines = NewFileLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    // Thread numbers have one digit, so whole lines share one length: 9 characters of prefix plus
    // 200 of body make 209.
    ASSERT_EQ(line.size(), std::string("Net--->0:").size() + body.size()) << line;
    ASSERT_EQ(line.rfind("Net--->", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace ferrox
