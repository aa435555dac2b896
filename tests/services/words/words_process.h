#pragma once
// Test helper: runs the real ferrox-words on an ephemeral loopback port and
// stops it when destroyed. Its log (stderr) goes to a file the test can read.

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ferrox::testing {

class WordsProcess {
 public:
  /// Starts ferrox-words with --listen 127.0.0.1:0 and `args`; waits for its
  /// "listening on" line (bounded).
  WordsProcess(const std::vector<std::string>& args, const std::filesystem::path& logFile) : m_log(logFile) {
    const char* bin = std::getenv("FERROX_BIN");
    const std::string exe = std::string(bin ? bin : "build/bin") + "/ferrox-words";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      const int err = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      close(out[0]);
      std::vector<std::string> all = {exe, "--listen", "127.0.0.1:0"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
      Stop();
      throw std::runtime_error("ferrox-words did not start: '" + line + "' log: " + Log());
    }
    m_port = std::stoi(line.substr(prefix.size()));
  }
  ~WordsProcess() { Stop(); }
  WordsProcess(const WordsProcess&) = delete;
  WordsProcess& operator=(const WordsProcess&) = delete;

  int port() const { return m_port; }
  pid_t pid() const { return m_pid; }
  void Signal(int sig) const { kill(m_pid, sig); }

  /// Stops the service with SIGTERM and returns its exit status (-1 if killed).
  int Stop() {
    if (m_pid <= 0) return m_status;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = 0;
    return m_status = -1;
  }

  std::string Log() const {
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path m_log;
  pid_t m_pid = 0;
  int m_port = 0;
  int m_status = -1;
};

}  // namespace ferrox::testing
