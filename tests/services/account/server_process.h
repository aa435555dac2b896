#pragma once
// Starts ferrox-account-server as a child process on a free loopback port
// and stops it (SIGTERM, or SIGKILL for crash tests).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ferrox::account::testing {

/// Where the executables are: $FERROX_BIN, else the build's bin folder next
/// to this test's own (build/tests/X -> build/bin), so a test binary runs
/// from any directory.
inline std::string BinDir() {
  if (const char* bin = std::getenv("FERROX_BIN")) return bin;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto bin = self.parent_path().parent_path() / "bin";
    if (std::filesystem::exists(bin / "ferrox-account-server", ec)) return bin.string();
  }
  return "build/bin";
}

class ServerProcess {
 public:
  /// `extra` is appended to the command line; `fd_limit` > 0 caps the child's descriptors.
  ServerProcess(const std::string& db, const std::string& log, std::vector<std::string> extra = {},
                rlim_t fd_limit = 0) {
    std::string exe = BinDir() + "/ferrox-account-server";
    std::vector<std::string> args = {exe, "--listen",  "127.0.0.1:0", "--db",           db, "--log-file",
                                     log, "--threads", "2",           "--hash-threads", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      if (fd_limit > 0) {
        rlimit rl{fd_limit, fd_limit};
        ::setrlimit(RLIMIT_NOFILE, &rl);
      }
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // First stdout line: "listening on 127.0.0.1:PORT".
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos) m_port = std::atoi(line.c_str() + colon + 1);
    m_first_line = line;
  }
  ~ServerProcess() {
    if (m_pid > 0) Stop(SIGKILL);
  }
  /// Sends `sig` and reaps the child; returns its wait status.
  int Stop(int sig = SIGTERM) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, sig);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }
  /// Stops the child (SIGSTOP) and returns once every one of its threads has
  /// stopped: kill() alone returns while a thread already on a CPU, or picked
  /// to take the signal but not yet scheduled, may still run and answer.
  bool Pause() {
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0) return false;
    int status = 0;
    return ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
  }
  bool Resume() { return m_pid > 0 && ::kill(m_pid, SIGCONT) == 0; }
  bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
  pid_t Pid() const { return m_pid; }
  std::uint16_t Port() const { return static_cast<std::uint16_t>(m_port); }
  const std::string& FirstLine() const { return m_first_line; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_first_line;
};

}  // namespace ferrox::account::testing
