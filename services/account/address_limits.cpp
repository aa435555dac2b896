#include "services/account/address_limits.h"

#include <algorithm>

namespace ferrox::account {

bool AddressRateLimiter::Allow(std::string_view address, Clock::time_point now) {
  if (m_limit.per_second <= 0) return true;
  std::lock_guard lock(m_mu);
  auto it = m_buckets.find(std::string(address));
  if (it == m_buckets.end()) {
    if (m_buckets.size() >= m_max_addresses) Prune(now);
    it = m_buckets.emplace(std::string(address), Bucket{m_limit.burst, now}).first;
  }
  Bucket& b = it->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  b.tokens = std::min(m_limit.burst, b.tokens + std::max(0.0, elapsed) * m_limit.per_second);
  b.at = std::max(b.at, now);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

// Forgets addresses whose bucket has refilled: they are as good as new. When
// every address is busy the table starts over rather than grow.
void AddressRateLimiter::Prune(Clock::time_point now) {
  const double refill = m_limit.burst / m_limit.per_second;
  std::erase_if(m_buckets,
                [&](const auto& kv) { return std::chrono::duration<double>(now - kv.second.at).count() >= refill; });
  if (m_buckets.size() >= m_max_addresses) m_buckets.clear();
}

}  // namespace ferrox::account
