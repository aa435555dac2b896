// The real ferrox-room-server executable over loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

std::string ServerBinary() {
  const char* bin = std::getenv("FERROX_BIN");
  return std::string(bin ? bin : "build/bin") + "/ferrox-room-server";
}

// The clock is steady, not the time of day, so a change of the system time cannot stretch or cut a
// deadline built on it.
std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// A server child process whose stdout is read line by line.
struct ServerProcess {
  pid_t pid = -1;
  FILE* out = nullptr;

  bool Start(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      std::string bin = ServerBinary();
      argv.push_back(bin.data());
      // execv takes writable char pointers while args is const, hence the copy. argv points into
      // copy and bin, so neither may change or go away before the call.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process, which exit would run and flush a second time.
      _exit(127);
    }
    // The parent must drop its write end, or reading would not reach end of file once the child
    // exits.
    close(fds[1]);
    out = fdopen(fds[0], "r");
    return pid > 0;
  }
  // Blocks until a line or end of file. The newline is kept, so a blank line is not empty; an
  // empty result means the stream ended, failed or was never opened.
  std::string ReadLine() {
    char buf[1024];
    if (!out || !fgets(buf, sizeof buf, out)) return {};
    return buf;
  }
  int Stop(int sig = SIGTERM) {
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) fclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // An open out marks a child that has not been waited for. A test that reaps the child itself has
  // to close and clear out, or this would signal a pid that is no longer its own.
  ~ServerProcess() {
    if (out) Stop(SIGKILL);
  }
};

TEST(ServerProcessTest, HelpDescribesTheOptions) {
  ServerProcess p;
  ASSERT_TRUE(p.Start({"--help"}));
  std::string all, line;
  while (!(line = p.ReadLine()).empty()) all += line;
  int status = 0;
  waitpid(p.pid, &status, 0);
  fclose(p.out);
  p.out = nullptr;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* opt : {"--listen", "--max-players", "--send-rate", "--auth"})
    EXPECT_NE(all.find(opt), std::string::npos) << opt;
}

TEST(ServerProcessTest, PortZeroPrintsTheRealPortServesAndStopsCleanlyOnSigterm) {
  ServerProcess p;
  ASSERT_TRUE(p.Start({"--listen", "127.0.0.1:0", "--max-players", "8"}));
  std::string line = p.ReadLine();
  auto at = line.find("listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  // The rest of the line still carries its newline; std::stoi stops at the first character that is
  // no digit.
  const std::string port = line.substr(at + std::string("listening on 127.0.0.1:").size());
  ASSERT_NE(std::stoi(port), 0);

  Recorder rec;
  RoomClientSettings s;
  s.userId = "proc-user";
  s.nickname = "proc";
  RoomClient c(rec, s);
  ASSERT_TRUE(c.Connect("127.0.0.1:" + std::to_string(std::stoi(port)), "1.46"));
  const auto deadline = WallMs() + 20000;
  while (!c.inRoom() && WallMs() < deadline) {
    c.Service(WallMs());
    if (c.clientState() == ClientState::ConnectedToMaster) c.CreateRoom("proc-room", {});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(c.inRoom());
  // One log line per connect and per room change.
  std::string connectLine = p.ReadLine(), createdLine = p.ReadLine(), joinedLine = p.ReadLine();
  EXPECT_NE(connectLine.find("'proc-user' ('proc') connected"), std::string::npos) << connectLine;
  EXPECT_NE(createdLine.find("room 'proc-room' created"), std::string::npos) << createdLine;
  EXPECT_NE(joinedLine.find("joined room 'proc-room'"), std::string::npos) << joinedLine;

  // Zero needs a normal exit: if the signal itself had ended the process, Stop would return -1.
  EXPECT_EQ(p.Stop(SIGTERM), 0);
  const auto until = WallMs() + 20000;
  while (c.connectionState() != ConnectionState::Disconnected && WallMs() < until) {
    c.Service(WallMs());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(c.disconnectCause(), DisconnectCause::DisconnectByServer);
}

TEST(ServerProcessTest, BadListenAddressExitsWithAnError) {
  ServerProcess p;
  ASSERT_TRUE(p.Start({"--listen", "nonsense"}));
  int status = 0;
  waitpid(p.pid, &status, 0);
  fclose(p.out);
  p.out = nullptr;
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace roomtest
