/*
 * Keeps timestamped role states in a fixed ring and works out the state for a requested time. Push
 * lets only strictly later times in, and Sample depends on that: its divisions by the time between
 * two neighbours can never be by zero.
 */
#include "client/spawn/role_snapshots.h"

#include <algorithm>

namespace ferrox::spawn {

bool RoleSnapshots::Push(std::int64_t serverTimeMs, const RoleState& state) {
  if (m_count && serverTimeMs <= newestTime()) return false;
  if (m_count == kCapacity) {
    // Dropping the oldest frees the slot written next: with head 0 and 16 entries, head becomes 1,
    // the count 15, and (1 + 15) % 16 is 0.
    m_head = (m_head + 1) % kCapacity;
    --m_count;
  }
  m_ring[(m_head + m_count) % kCapacity] = Entry{serverTimeMs, state};
  ++m_count;
  return true;
}

bool RoleSnapshots::Sample(std::int64_t renderTimeMs, std::int64_t maxExtrapolationMs, RoleState& out) const {
  if (m_count == 0) return false;
  const Entry& oldest = At(0);
  const Entry& newest = At(m_count - 1);
  if (renderTimeMs <= oldest.time) {
    out = oldest.state;
    return true;
  }
  if (renderTimeMs >= newest.time) {
    out = newest.state;
    if (m_count < 2 || maxExtrapolationMs <= 0) return true;
    const Entry& before = At(m_count - 2);
    // A stream 400 ms behind with a limit of 250 moves on by 250 ms of velocity, which is in units
    // per millisecond.
    const float ahead = float(std::min(renderTimeMs - newest.time, maxExtrapolationMs));
    const engine::Vec3 velocity = (newest.state.position - before.state.position) / float(newest.time - before.time);
    out.position += velocity * ahead;
    return true;
  }
  // Newest first: the render time is usually within the last two or three.
  std::size_t i = m_count - 1;
  while (At(i - 1).time > renderTimeMs) --i;
  const Entry& a = At(i - 1);
  const Entry& b = At(i);
  // Here a.time <= renderTimeMs < b.time, so t stays below 1: 1030 between 1000 and 1050 gives
  // 0.6.
  const float t = float(renderTimeMs - a.time) / float(b.time - a.time);
  out.position = glm::mix(a.state.position, b.state.position, t);
  out.rotation = glm::slerp(a.state.rotation, b.state.rotation, t);
  return true;
}

}  // namespace ferrox::spawn
