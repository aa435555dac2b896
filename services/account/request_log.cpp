/*
 * Builds one timestamped line per event and appends it to a file or to standard error. Request and
 * Note each assemble the whole line first, then hand it to Write, which escapes it where needed
 * and takes the mutex just for the output calls. Formatting therefore runs in parallel, while
 * lines from different threads cannot interleave.
 */
#include "services/account/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace ferrox::account {

namespace {
// UTC with milliseconds taken as the remainder of the epoch count: 1700000000123 % 1000 gives
// .123. gmtime_r fills a local struct, so concurrent callers share no buffer.
std::string Stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}
}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. The backslash is escaped
    // too, so a typed backslash-n stays distinct from a real newline.
    if (c >= 0x20 && c != 0x7F && c != '\\') {
      out.push_back(ch);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default: {
        // Four characters and the terminator: byte 0x1B becomes \x1B.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
    }
  }
  return out;
}

RequestLog::RequestLog(const std::string& path) : m_file(stderr), m_owned(false) {
  if (!path.empty() && path != "-") {
    // Owner-only: the log names peers and accounts.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (std::FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr) {
      m_file = f;
      m_owned = true;
    } else {
      // The message is built before close(), which may overwrite errno.
      m_error = "cannot open log file " + path + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
    }
  }
  std::setvbuf(m_file, nullptr, _IOLBF, 1 << 16);
}

RequestLog::~RequestLog() {
  if (m_owned) std::fclose(m_file);
}

void RequestLog::Request(std::string_view peer, std::string_view message, std::string_view result, double millis) {
  char took[32];
  std::snprintf(took, sizeof took, "%.3fms", millis);
  std::string line = Stamp();
  line.append(" ").append(peer).append(" ").append(message).append(" ").append(result).append(" ").append(took);
  Write(line);
}

void RequestLog::Note(std::string_view text) { Write(Stamp() + " " + std::string(text)); }

void RequestLog::Write(const std::string& raw) {
  // One line per entry whatever a peer put into its text.
  const bool clean = std::all_of(raw.begin(), raw.end(), [](char ch) {
    // Must match the test in EscapeControls: a byte missed here would be written raw.
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c != 0x7F && c != '\\';
  });
  const std::string escaped = clean ? std::string() : EscapeControls(raw);
  const std::string& line = clean ? raw : escaped;
  std::lock_guard lock(m_mu);
  std::fwrite(line.data(), 1, line.size(), m_file);
  std::fputc('\n', m_file);
}

}  // namespace ferrox::account
