#pragma once
// Who may run a check now: a cap on checks running at once, and a
// per-client token bucket. Time is passed in.

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ferrox::words {

/// Admits a check while fewer than `max` run; a cap of 0 admits nothing.
class InflightGate {
 public:
  explicit InflightGate(int max) : m_max(max) {}
  bool TryEnter() {
    int now = m_running.load(std::memory_order_relaxed);
    do {
      if (now >= m_max) return false;
    } while (!m_running.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel));
    return true;
  }
  void Leave() { m_running.fetch_sub(1, std::memory_order_acq_rel); }
  int Running() const { return m_running.load(std::memory_order_relaxed); }

 private:
  const int m_max;
  std::atomic<int> m_running{0};
};

/// Token bucket per client: `rate` checks per second, up to `burst` at once.
/// A rate of 0 turns the limit off. Thread-safe.
class RateLimiter {
 public:
  RateLimiter(double rate, double burst);
  bool Allow(const std::string& client, double nowSeconds);
  bool Enabled() const { return m_rate > 0; }

 private:
  struct Bucket {
    double tokens;
    double stamp;
  };
  const double m_rate;
  const double m_burst;
  std::mutex m_lock;
  std::unordered_map<std::string, Bucket> m_buckets;
};

}  // namespace ferrox::words
