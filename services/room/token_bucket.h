#pragma once
// TokenBucket: a rate limit with bursts. `rate` tokens a second up to `burst`;
// time (ms) is passed in.
#include <algorithm>
#include <cstdint>

namespace roomserver {

struct TokenBucket {
  double tokens = 0, rate = 0, burst = 0;
  std::int64_t last = 0;
  /// Takes one token if there is one. `unreadMs`: of the time since the last
  /// call, how long the owner was not reading its socket. What arrived then
  /// came at the sender's pace but is read at once, so the cap grows by that
  /// time's tokens: a lagging reader does not drop a sender's genuine frames,
  /// and over any span a sender still gets no more than rate x span + cap.
  bool Take(std::int64_t now, std::int64_t unreadMs = 0) {
    if (now > last) {
      const double cap = burst + rate * double(std::max<std::int64_t>(0, unreadMs)) / 1000.0;
      tokens = std::min(cap, tokens + rate * double(now - last) / 1000.0);
      last = now;
    }
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
  }
};

}  // namespace roomserver
