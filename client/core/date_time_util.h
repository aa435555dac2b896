#pragma once
// Unix-time conversions in the device's time zone (TZ / the system zone).

#include <cstdint>
#include <string>

namespace ferrox {

struct DateTimeUtil {
  /// `ttime` (Unix seconds) as local "yyyy-MM-dd HH:mm:ss", 24-hour clock.
  static std::string UnixToLocalText(std::int64_t ttime);
  /// Now in whole Unix seconds, truncated to 32 unsigned bits.
  static std::int64_t NowUnixSeconds();
};

}  // namespace ferrox
