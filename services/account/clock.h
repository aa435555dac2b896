#pragma once
// Wall-clock time as an input, so lock-out windows and token expiry are testable
// without sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace ferrox::account {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since 1970-01-01 UTC.
  virtual std::int64_t NowUnix() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t NowUnix() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

/// A clock that only moves when told; thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start = 1'700'000'000) : m_now(start) {}
  std::int64_t NowUnix() const override { return m_now.load(); }
  void Set(std::int64_t t) { m_now.store(t); }
  void Advance(std::int64_t seconds) { m_now.fetch_add(seconds); }

 private:
  std::atomic<std::int64_t> m_now;
};

/// The UTC day number of a Unix time (floor division, so times before 1970 work too).
inline std::int64_t UtcDay(std::int64_t unix_seconds) {
  return unix_seconds >= 0 ? unix_seconds / 86400 : -((-unix_seconds + 86399) / 86400);
}

}  // namespace ferrox::account
