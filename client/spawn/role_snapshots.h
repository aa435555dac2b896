#pragma once
// RoleSnapshots: the last states of a remote role as its owner streamed
// them, stamped with the room's server time, and the state to show at a
// render time a little in the past: interpolated between the two snapshots
// around it, extrapolated from the newest two for a bounded time when the
// stream stalls, then held. Time is an input; no clock is read here.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/core/math.h"

namespace ferrox::spawn {

struct RoleState {
  engine::Vec3 position{0};
  engine::Quat rotation{1, 0, 0, 0};
};

class RoleSnapshots {
 public:
  static constexpr std::size_t kCapacity = 16;  ///< 0.8 s at 20 Hz

  /// Keeps a snapshot; one not newer than the newest (late on the unreliable channel) is dropped.
  /// Returns whether it was kept.
  bool Push(std::int64_t serverTimeMs, const RoleState& state);
  /// The state at `renderTimeMs`; false when there is no snapshot yet.
  /// Before the oldest: the oldest. Past the newest: moved on at the newest
  /// two's velocity (rotation held) for at most `maxExtrapolationMs`.
  bool Sample(std::int64_t renderTimeMs, std::int64_t maxExtrapolationMs, RoleState& out) const;
  void Clear() { m_count = 0; }
  std::size_t size() const { return m_count; }
  std::int64_t newestTime() const { return m_count ? At(m_count - 1).time : 0; }

 private:
  struct Entry {
    std::int64_t time = 0;
    RoleState state;
  };
  /// i-th oldest.
  const Entry& At(std::size_t i) const { return m_ring[(m_head + i) % kCapacity]; }

  std::array<Entry, kCapacity> m_ring{};
  std::size_t m_head = 0;  ///< index of the oldest
  std::size_t m_count = 0;
};

}  // namespace ferrox::spawn
