#pragma once
// Per-source-address rate limits for the requests a stranger could use to
// queue expensive work (sign-in and registration each cost a password hash).
// A token bucket per address; the table of addresses is bounded. Thread-safe.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrox::account {

struct RateLimit {
  double per_second = 10;  // sustained requests per address; 0: unlimited
  double burst = 40;       // requests an address may make at once
};

class AddressRateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AddressRateLimiter(RateLimit limit, std::size_t max_addresses = 65536)
      : m_limit(limit), m_max_addresses(max_addresses) {}

  /// True when `address` may make one more request at `now` (and counts it).
  bool Allow(std::string_view address, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };
  void Prune(Clock::time_point now);

  const RateLimit m_limit;
  const std::size_t m_max_addresses;
  std::mutex m_mu;
  std::unordered_map<std::string, Bucket> m_buckets;
};

}  // namespace ferrox::account
