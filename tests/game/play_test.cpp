/*
 * Runs the built executables as child processes and checks their exit codes and what they print.
 * Short commands go through a shell and are read to their end, while one client is started
 * directly so that it can be stopped in the middle of its work. Small loopback sockets play the
 * services, one refusing connections and one answering 503, so the tests can tell which network
 * failure a client reports. FERROX_BIN names the folder of the executables; without it they are
 * sought in build/bin under the working directory.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/core/temp_dir.h"
#include "game/bots/child_process.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game {
namespace {

// A status of -1 means there is no exit code: the pipe could not be opened or the process did not
// exit normally.
struct ProcessResult {
  int status;
  std::string output;
};

// The arguments are pasted into a shell command, so a caller must quote what the shell would
// interpret. Standard error is folded into the output, which lets a test search both at once.
ProcessResult Ferrox(const std::string& args) {
  const char* bin = getenv("FERROX_BIN");
  const std::string cmd = std::string(bin ? bin : "build/bin") + "/ferrox " + args + " 2>&1";
  ProcessResult run{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  // This catches a failure to start the pipe or shell. A missing executable is found by the shell
  // instead and comes back as status 127.
  if (p == nullptr) return run;
  // The output is drained before pclose, because a child stuck on a full pipe would not end, and
  // one writing to a closed pipe could die before giving its own code.
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) run.output.append(buf.data(), n);
  const int st = pclose(p);
  // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512, from
  // which WEXITSTATUS takes the 2.
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

TEST(FerroxCommand, ActionsListsTheSignInActionsWithTooltips) {
  // The single quotes keep the shell from reading the > signs as redirections and the spaces as
  // breaks between arguments.
  const ProcessResult run = Ferrox("actions --category 'Ferrox->>>> Actions'");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"FerroxLoginAction  -- 账号登录状态机", "FerroxRegistAction  -- 账号登录状态机", "FerroxCheckNick  -- 检测昵称",
        "FerroxRegistNick  -- 注册昵称", "NickSensiveAction  -- 检测昵称", "GameVersionAction"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  // Found as one string, so the order of the parameters and their printed types are pinned as
  // well.
  EXPECT_NE(run.output.find("successEvent (event), failureEvent (event), checkEvent (event)"), std::string::npos)
      << run.output;
}

// A row holds the arguments, the exit code and a text the output must contain. The codes are 0 for
// success, 1 for a category that matches nothing and 2 for a command line or path that cannot be
// used.
TEST(FerroxCommand, HelpAndBadInput) {
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--help", 0, "client"},
      {"play --help", 0, "--var-dir"},
      {"play --help", 0, "--lobby-timeout less 10"},  // what --client-timeout does in the lobby
      {"client --help", 0, "--try-nick"},
      {"actions --category nothing-like-this", 1, "no category"},
      {"", 2, "A subcommand is required"},
      {"play --timeout 0", 2, "--timeout"},
      {"play --bin-dir /proc/ferrox-no-such-dir --var-dir /proc/ferrox-no-such-dir", 2, "cannot create"},
      {"client", 2, "--bot"},
      // an unknown option is named before a missing one
      {"client --bogus", 2, "unknown option --bogus"},
      {"client --bot x --bogus=1", 2, "unknown option --bogus"},
      {"play --no-such-thing", 2, "unknown option --no-such-thing"},
      {"client --bot x --account localhost:9002 --data-dir /tmp", 2, "numeric IPv4 HOST:PORT"},
      {"client --bot x --account 127.0.0.1:99999 --data-dir /tmp", 2, "numeric IPv4 HOST:PORT"},
      {"client --bot x --words ftp://x --data-dir /tmp", 2, "http:// URL"},
      {"client --bot x --data-dir /proc/ferrox-no-such-dir", 2, "cannot use --data-dir"},
      {"client --help", 0, "--team-free-join"},
      {"play --help", 0, "--team-timeout"},
      {"client --bot x --team captain --data-dir /tmp", 2, "--team"},
      {"client --bot x --team-partner 甲 --data-dir /tmp", 2, "--team-partner requires --team"},
      {"client --bot x --team leader --team-partner 甲 --data-dir /tmp", 2, "--team needs --room"},
      {"client --bot x --room 127.0.0.1:1 --team leader --team-free-join --data-dir /tmp", 2,
       "--team leader needs --team-partner NICK"},
      {"client --bot x --room 127.0.0.1:1 --team member --data-dir /tmp", 2, "(or --team-free-join)"},
      {"client --bot x --room localhost:5055 --data-dir /tmp", 2, "--room wants a numeric IPv4 HOST:PORT"},
      {"play --words /nonexistent/words.txt --var-dir " + ferrox::test::ScratchPath("ferrox-play-bad").string(), 2,
       "is missing"},
      {"fly", 2, "fly"},
      // a scene by its path, the log's place said
      {"run " FERROX_SOURCE_DIR "/game/scenes/boot.json --frames 2 --data-dir " +
           ferrox::test::ScratchPath("ferrox-run-path").string(),
       0, "Boot/启动流程: (none) -> 版本检查"},
      {"run boot --scenes " FERROX_SOURCE_DIR "/game/scenes --frames 1 --data-dir " +
           ferrox::test::ScratchPath("ferrox-run-path").string(),
       0, ferrox::test::ScratchPath("ferrox-run-path").string() + "/log/debugInfo.txt"},
      {"run /nonexistent/boot.json", 2, "no scene file /nonexistent/boot.json"},
      {"run boot --account localhost:1", 2, "numeric IPv4 HOST:PORT"},
  };
  // The checks do not stop the loop, so one run shows every row that fails, with its arguments and
  // output.
  for (const auto& c : cases) {
    const ProcessResult run = Ferrox(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
  }
}

// Every executable names an unknown option first (before a required one it
// misses) and exits 2 for it, 0 for --help.
TEST(CommandLine, EveryExecutableNamesAnUnknownOptionFirst) {
  const char* bin = getenv("FERROX_BIN");
  for (const char* exe : {"ferrox", "ferrox-acct", "ferrox-account-server", "ferrox-words", "ferrox-room-server"}) {
    const std::string path = std::string(bin ? bin : "build/bin") + "/" + exe;
    // The expected error begins with the executable's own name, so it is put together for each
    // one, for example "ferrox-words: unknown option --bogus".
    for (const auto& [args, status, says] : std::vector<std::tuple<std::string, int, std::string>>{
             {"--bogus", 2, std::string(exe) + ": unknown option --bogus"}, {"--help", 0, "--help"}}) {
      std::string out;
      FILE* p = popen((path + " " + args + " 2>&1").c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::array<char, 4096> buf{};
      while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
      const int st = pclose(p);
      EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, status) << exe << " " << args << "\n" << out;
      EXPECT_NE(out.find(says), std::string::npos) << exe << " " << args << "\n" << out;
      // A complaint about a missing option would mean that the check for required ones ran first,
      // hiding the mistyped name or the help.
      EXPECT_EQ(out.find("is required"), std::string::npos) << exe << " " << args << "\n" << out;
    }
  }
}

// A loopback port bound but not listening: a connect to it is refused.
struct RefusingPort {
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads back
  // which one. The socket stays bound until destruction, so the number is not handed to another
  // socket that might accept.
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The address holds the port in network byte order, so it is converted before it goes into a
    // HOST:PORT text.
    port = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

// A client stopped from outside (as ferrox play stops one past its time)
// has written its steps as they happened and still reports where it was and
// what the network said.
TEST(FerroxClient, AStoppedClientReportsItsLastStepAndWhatTheNetworkSaw) {
  // The test waits until the client logs a step, stops it, and then reads the same facts from its
  // JSON report and its log.
  const char* bin = getenv("FERROX_BIN");
  // One folder per process: engineers and CI jobs on one machine share /tmp.
  const std::string dir = testing::TempDir() + "ferrox-stopped-client-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  RefusingPort refusing;
  const std::string account = "127.0.0.1:" + std::to_string(refusing.port);
  bots::ChildProcess client;
  // The limit of 600 s is far beyond the waits in this test, so the client cannot give up by
  // itself before it is stopped.
  ASSERT_TRUE(client.Start({std::string(bin ? bin : "build/bin") + "/ferrox", "client", "--bot", "stopped",
                            "--data-dir", dir + "/data", "--account", account, "--timeout", "600"},
                           dir + "/client.log"));
  // Reads the file afresh on each call, since the client is still appending to it. A file that is
  // not there yet reads as an empty string.
  auto log = [&] {
    std::ifstream in(dir + "/client.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The loop below ends at the text or after 60 s, and the assertion after it tells the two apart.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log().find("waiting for") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(log().find("waiting for"), std::string::npos) << log();  // written while it runs
  std::this_thread::sleep_for(std::chrono::milliseconds(500));       // its first request has been refused
  client.Terminate();
  // A stopped client must end by itself with 1, the code it also uses when it gives up.
  EXPECT_EQ(client.Stop(std::chrono::seconds(30)), 1) << log();
  client.ReadLines();
  nlohmann::json report;
  // Keeps the last line that starts with a brace. Parsing is told not to throw, so a line cut
  // short gives a discarded value, which the is_object check then rejects.
  for (const auto& line : client.Output())
    if (line.rfind("{", 0) == 0) report = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(report.is_object()) << log();
  const std::string failure = report.value("failure", "");
  EXPECT_NE(failure.find("stopped after"), std::string::npos) << failure;
  EXPECT_NE(failure.find("still waiting for"), std::string::npos) << failure;
  // The port was chosen at run time, so finding it in the message shows that the refusal came from
  // this test's own socket.
  EXPECT_NE(failure.find("connection refused by " + account), std::string::npos) << failure;
  EXPECT_NE(log().find("gave up: stopped after"), std::string::npos) << log();
  // A failed ASSERT returns before this line and so leaves the folder and its log behind for a
  // look.
  std::filesystem::remove_all(dir);
}

// An HTTP peer on loopback that answers every request with 503 until destroyed.
class Busy503 {
 public:
  // The socket is listening and the port is set before the thread starts, so a client may connect
  // as soon as the constructor returns; the connection waits in the queue until accept takes it.
  Busy503() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, 8);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // The thread uses the object through this, so the object has to stay alive until the
    // destructor has joined it.
    m_thread = std::thread([this] {
      for (;;) {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0) return;  // the listener was shut down
        // One read is enough because the request's content does not matter. Connections are served
        // one after another.
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        // sizeof counts the terminating zero byte, so one less is sent. The zero Content-Length
        // tells the client that no body follows.
        const char reply[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // The order matters: shutdown wakes the thread from accept, join waits for it to leave, and only
  // then is the descriptor closed. Closing first could let its number be reused while the thread
  // still accepts on it.
  ~Busy503() {
    ::shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    ::close(m_fd);
  }
  int port = 0;

 private:
  int m_fd = -1;
  std::thread m_thread;
};

// A client that gives up says what each service did: the account server
// refused the connection, the word service answered 503.
TEST(FerroxClient, GivingUpItSaysWhatTheNetworkSaw) {
  // Both services fail in different ways in the same run, so the report must keep them apart and
  // name each by its address.
  const std::string dir = testing::TempDir() + "ferrox-network-view";
  std::filesystem::remove_all(dir);
  RefusingPort refusing;
  Busy503 busy;
  const std::string account = "127.0.0.1:" + std::to_string(refusing.port);
  const std::string words = "http://127.0.0.1:" + std::to_string(busy.port) + "/maskword/maskwords.php";
  // The limit of 2 s keeps the run short and returns in the expected text "not ready after 2 s".
  const ProcessResult run =
      Ferrox("client --bot seen --data-dir " + dir + " --account " + account + " --words " + words + " --timeout 2");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("not ready after 2 s"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("account server: connection refused by " + account), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("word service " + words + " answered 503"), std::string::npos) << run.output;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrox::game
