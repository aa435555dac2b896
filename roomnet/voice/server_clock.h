#pragma once
// ServerClock: the voice server's clock against ours, from ping/pong pairs.
// A pong's round trip bounds its error (half the round trip is only a guess
// at the way back), so the estimate is the offset of the quickest of the
// last kSamples answers: one that sat in a queue does not move it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace voice {

class ServerClock {
 public:
  static constexpr int kSamples = 8;

  /// A pong: the ping left at `sentMs` (ours), the server stamped `serverMs`,
  /// it came back at `nowMs` (ours). Answers older than a second are ignored.
  void Add(std::int64_t sentMs, std::int64_t serverMs, std::int64_t nowMs) {
    const std::int64_t rtt = nowMs - sentMs;
    if (rtt < 0 || rtt > 1000) return;
    samples_[std::size_t(next_)] = {rtt, serverMs + rtt / 2 - nowMs};
    next_ = (next_ + 1) % kSamples;
    count_ = std::min(count_ + 1, kSamples);
  }
  /// Server clock minus ours (ms); nothing before the first answer.
  std::optional<std::int64_t> offsetMs() const {
    if (count_ == 0) return std::nullopt;
    const auto best = std::min_element(samples_.begin(), samples_.begin() + count_,
                                       [](const Sample& a, const Sample& b) { return a.rtt < b.rtt; });
    return best->offset;
  }
  int samples() const { return count_; }
  void Reset() { count_ = next_ = 0; }

 private:
  struct Sample {
    std::int64_t rtt = 0, offset = 0;
  };
  std::array<Sample, kSamples> samples_{};
  int next_ = 0, count_ = 0;
};

}  // namespace voice
