/*
 * Refills a client's bucket only when that client calls, from the time passed since its last call,
 * so no timer is needed.
 */
#include "services/words/admission.h"

#include <algorithm>

namespace ferrox::words {

namespace {
constexpr size_t kMaxClients = 100000;
}

// A check costs a whole token, so a burst below 1 would never admit anyone.
RateLimiter::RateLimiter(double rate, double burst) : m_rate(rate), m_burst(std::max(1.0, burst)) {}

bool RateLimiter::Allow(const std::string& client, double nowSeconds) {
  if (m_rate <= 0) return true;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_buckets.size() >= kMaxClients) {
    // Forget clients whose bucket has refilled: they would start full anyway.
    std::erase_if(m_buckets, [&](const auto& kv) {
      return kv.second.tokens + (nowSeconds - kv.second.stamp) * m_rate >= m_burst;
    });
  }
  auto [it, fresh] = m_buckets.try_emplace(client, Bucket{m_burst, nowSeconds});
  Bucket& b = it->second;
  if (!fresh) {
    // At rate 2 and burst 5, a bucket with 1 token holds 4 after 1.5 s.
    b.tokens = std::min(m_burst, b.tokens + std::max(0.0, nowSeconds - b.stamp) * m_rate);
    b.stamp = nowSeconds;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

}  // namespace ferrox::words
