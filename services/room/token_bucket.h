#pragma once
// TokenBucket: a rate limit with bursts. `rate` tokens a second up to `burst`;
// time (ms) is passed in.
#include <algorithm>
#include <cstdint>

namespace roomserver {

struct TokenBucket {
  double tokens = 0, rate = 0, burst = 0;
  std::int64_t last = 0;
  /// Takes one token if there is one.
  bool Take(std::int64_t now) {
    if (now > last) {
      tokens = std::min(burst, tokens + rate * double(now - last) / 1000.0);
      last = now;
    }
    if (tokens < 1.0) return false;
    tokens -= 1.0;
    return true;
  }
};

}  // namespace roomserver
