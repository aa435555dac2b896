#include "services/account/request_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace ferrox::account {

namespace {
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

RequestLog::RequestLog(const std::string& path) : m_file(stderr), m_owned(false) {
  if (!path.empty() && path != "-") {
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
      m_file = f;
      m_owned = true;
    } else {
      m_error = "cannot open log file " + path + ": " + std::strerror(errno);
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

void RequestLog::Write(const std::string& line) {
  std::lock_guard lock(m_mu);
  std::fwrite(line.data(), 1, line.size(), m_file);
  std::fputc('\n', m_file);
}

}  // namespace ferrox::account
