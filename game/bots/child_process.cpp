/*
 * Runs another program with its standard output on a pipe that the owner drains by polling. Start
 * gives the object the pid and the read end; ReadLines cuts the bytes into lines and keeps a copy
 * of each, and WaitForLine loops over it. Poll reaps the child and caches its status, which
 * Terminate, Stop and the destructor consult before signalling. The pid stays set after the child
 * ends, so a set status is what marks it as reaped.
 */
#include "game/bots/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace ferrox::bots {

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && !m_status) Stop(std::chrono::milliseconds(1000));
  CloseOut();
}

// The fields' default initialisers run first, so the assignment finds no child and no pipe to
// clean up.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (m_pid > 0 && !m_status) Stop(std::chrono::milliseconds(1000));
    CloseOut();
    m_pid = o.m_pid;
    m_out = o.m_out;
    m_partial = std::move(o.m_partial);
    m_lines = std::move(o.m_lines);
    m_status = o.m_status;
    m_error = std::move(o.m_error);
    // The source gives up the child and the pipe, or its destructor would stop the one and close
    // the other.
    o.m_pid = -1;
    o.m_out = -1;
    o.m_status.reset();
  }
  return *this;
}

void ChildProcess::CloseOut() {
  if (m_out >= 0) ::close(m_out);
  m_out = -1;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& stderrLog) {
  m_error.clear();
  if (argv.empty()) {
    m_error = "no program given";
    return false;
  }
  int fds[2];
  // Close-on-exec keeps both ends out of other spawned programs, where a stray write end would
  // hold back end of file. The dup2 copy on standard output does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (!stderrLog.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    m_error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  m_pid = pid;
  m_out = fds[0];
  m_status.reset();
  return true;
}

std::vector<std::string> ChildProcess::ReadLines(std::chrono::milliseconds wait) {
  std::vector<std::string> lines;
  if (m_out < 0) return lines;
  pollfd p{m_out, POLLIN, 0};
  // A hang-up also counts as ready, so the loop below gets to see end of file.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return lines;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n > 0) {
      m_partial.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      // The child closed its output: a last line without a newline still counts.
      if (!m_partial.empty()) m_partial += '\n';
      CloseOut();
    }
    break;  // EAGAIN, EOF or an error
  }
  // If ab, a newline and cd are pending, ab is returned, start becomes 3 and cd stays for the next
  // call.
  std::size_t start = 0;
  for (std::size_t nl; (nl = m_partial.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(m_partial.substr(start, nl - start));
  m_partial.erase(0, start);
  m_lines.insert(m_lines.end(), lines.begin(), lines.end());
  return lines;
}

bool ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout, std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& l : ReadLines(std::chrono::milliseconds(50)))
      if (l.rfind(prefix, 0) == 0) {
        line = l;
        return true;
      }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (Poll() && m_out < 0) return false;  // ended and nothing more to read
  }
}

std::optional<int> ChildProcess::Poll() {
  // Once reaped, the pid may belong to another process, so it is not waited for again.
  if (m_status || m_pid <= 0) return m_status;
  int status = 0;
  const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
  // An exit code of 3 is kept as 3; death by SIGTERM (15) becomes 143.
  if (r == m_pid) m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m_status;
}

void ChildProcess::Terminate() {
  if (m_pid > 0 && !Poll()) ::kill(m_pid, SIGTERM);
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (m_pid <= 0) return -1;
  if (Poll()) return *m_status;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!Poll() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!m_status) {
    ::kill(m_pid, SIGKILL);
    // A killed child must still be waited for or it stays a zombie; its status becomes 128 + 9 =
    // 137.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = 128 + SIGKILL;
  }
  return *m_status;
}

double ChildProcess::CpuSeconds() const {
  if (!Running()) return 0;
  std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // The last parenthesis is used because the command name may contain one itself. What follows
  // starts at field 3, hence i = 3. The sum is in clock ticks: 250 at 100 per second give 2.5 s.
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace ferrox::bots
