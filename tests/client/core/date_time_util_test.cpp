/*
 * Checks the conversion of Unix seconds to local date text under several time zones, and the
 * current time against the system clock. The zone is process-wide state, so a scoped guard changes
 * it for one case at a time.
 */
#include "client/core/date_time_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrox {
namespace {

// Sets TZ for one test and restores the previous zone afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. An empty optional records that TZ was not set at all, so the destructor can unset
    // it again.
    if (const char* old = getenv("TZ")) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (m_old)
      setenv("TZ", m_old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

TEST(DateTimeUtil, UnixToLocalTextUsesTheDeviceZone) {
  const struct {
    const char* tz;
    std::int64_t t;
    const char* text;
  } cases[] = {
      {"UTC-8", 0, "1970-01-01 08:00:00"},  // POSIX sign: UTC-8 is eight hours east
      {"Asia/Shanghai", 0, "1970-01-01 08:00:00"}, {"UTC0", 0, "1970-01-01 00:00:00"},
      {"UTC0", 1700000000, "2023-11-14 22:13:20"}, {"UTC+5", 0, "1969-12-31 19:00:00"},
      {"UTC0", -1, "1969-12-31 23:59:59"},         {"UTC0", 4102444800, "2100-01-01 00:00:00"},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    // Named zones need the zone database; the POSIX forms do not.
    if (std::string(c.tz).find('/') != std::string::npos &&
        !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / c.tz))
      continue;
    // Lives for one pass of the loop, so the previous zone is back before the next case.
    ScopedTz tz(c.tz);
    EXPECT_EQ(DateTimeUtil::UnixToLocalText(c.t), c.text) << c.tz << " " << c.t;
  }
}

TEST(DateTimeUtil, NowUnixSecondsIsTheClockTruncatedTo32Bits) {
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t now = DateTimeUtil::NowUnixSeconds();
  EXPECT_GE(now, 0);
  EXPECT_LE(now, 0xFFFFFFFFll);
  // The clock was read before the call, so its truncated value is a lower bound. The 2 seconds
  // allow for the clock ticking on in between.
  const std::int64_t expected = static_cast<std::uint32_t>(before);
  EXPECT_GE(now, expected);
  EXPECT_LE(now, expected + 2);
}

}  // namespace
}  // namespace ferrox
