// Signal-to-noise ratio of decoded voice against its source.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace voice {

/// SNR in dB of `decoded` against `ref`, at the lag (codec delay plus playout
/// start) that fits best; the first 100 ms, where the encoder settles, are left out.
inline double SnrDb(const std::vector<float>& ref, const std::vector<float>& decoded) {
  const std::size_t skip = 4800, lags = 4000, n = std::min(ref.size(), decoded.size());
  double best = -1e9;  // also for audio too short to compare: it matches nothing
  if (n <= skip + lags) return best;
  const std::size_t len = n - skip - lags;
  for (std::size_t lag = 0; lag < lags; ++lag) {
    double sig = 0, err = 0;
    for (std::size_t i = skip; i < skip + len; ++i) {
      const double d = i + lag < decoded.size() ? decoded[i + lag] : 0;
      sig += double(ref[i]) * ref[i];
      err += (ref[i] - d) * (ref[i] - d);
    }
    best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-12)));
  }
  return best;
}

}  // namespace voice
