#pragma once
// A child program with its standard output read line by line through a pipe
// and its standard error appended to a log file. The owner polls; nothing
// here starts a thread. The destructor ends a child still running (TERM,
// then KILL after a grace period) and reaps it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ferrox::bots {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;

  /// Starts `argv[0]` (a path, not searched) with `argv`. `stderrLog` empty:
  /// the child's standard error is the parent's. False with Error() set when
  /// it cannot be started.
  bool Start(const std::vector<std::string>& argv, const std::string& stderrLog = {});

  /// Reads what is available without blocking; complete lines are returned in
  /// order. Waits up to `wait` for the first byte.
  std::vector<std::string> ReadLines(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  /// True when a line arrives within `timeout` whose start is `prefix`; the line is stored in `line`.
  bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout, std::string& line);

  /// Non-blocking: the exit status once the child has ended (128+signal when killed).
  std::optional<int> Poll();
  /// Asks the child to stop (SIGTERM) and returns at once; Stop() then waits for it.
  void Terminate();
  /// Asks the child to stop (SIGTERM), waits up to `grace`, then kills it. Returns its status.
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  bool Running() const { return m_pid > 0 && !m_status; }
  pid_t Pid() const { return m_pid; }
  /// CPU seconds (user and system) the running child has used so far; 0 when
  /// it is not running or /proc cannot say.
  double CpuSeconds() const;
  const std::string& Error() const { return m_error; }
  /// Lines read so far (every line ReadLines returned).
  const std::vector<std::string>& Output() const { return m_lines; }

 private:
  void CloseOut();

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_partial;
  std::vector<std::string> m_lines;
  std::optional<int> m_status;
  std::string m_error;
};

}  // namespace ferrox::bots
