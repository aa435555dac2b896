#pragma once
// One line per request: time, peer, message, result, time taken. Callers never
// pass digests or tokens. Thread-safe.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace ferrox::account {

/// `text` with control characters and backslashes written as escapes (\n,
/// \r, \t, \\, \xNN), so that no peer-provided text can start a log line.
std::string EscapeControls(std::string_view text);

class RequestLog {
 public:
  /// Writes to `path`, appending; empty or "-" means standard error. When the
  /// file cannot be opened, Error() says why and lines go to standard error.
  explicit RequestLog(const std::string& path = "");
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Request(std::string_view peer, std::string_view message, std::string_view result, double millis);
  void Note(std::string_view text);
  const std::string& Error() const { return m_error; }

 private:
  void Write(const std::string& line);
  std::FILE* m_file;
  bool m_owned;
  std::string m_error;
  std::mutex m_mu;
};

}  // namespace ferrox::account
