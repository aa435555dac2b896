/*
 * Turns Unix seconds into local date text and reads the current time as Unix seconds; the two
 * functions share no state.
 */
#include "client/core/date_time_util.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ferrox {

std::string DateTimeUtil::UnixToLocalText(std::int64_t ttime) {
  const std::time_t t = static_cast<std::time_t>(ttime);
  tzset();  // follow a zone change made while the game runs
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::int64_t DateTimeUtil::NowUnixSeconds() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The narrowing wraps modulo 2^32, so 4294967296 would come back as 0, and the result is never
  // negative.
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(secs));
}

}  // namespace ferrox
