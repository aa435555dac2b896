/*
 * Keeps live tickets in two maps under one mutex, from ticket bytes to seat and from room and
 * actor back to the ticket, so a ticket is found by its bytes and withdrawn by its seat. Issuing
 * and revoking change both maps together, and each withdrawal raises a counter that can be polled
 * without the lock.
 */
#include "services/room/voice_tickets.h"

#include <algorithm>
#include <random>

namespace roomserver {

namespace {
// std::random_device reads the kernel's generator on Linux: tickets must not
// be predictable from earlier ones.
void FillRandom(std::array<std::uint8_t, VoiceTickets::kTicketSize>& t) {
  static thread_local std::random_device rd;
  for (std::size_t i = 0; i < t.size(); i += 4) {
    const std::uint32_t v = rd();
    for (std::size_t k = 0; k < 4 && i + k < t.size(); ++k) t[i + k] = std::uint8_t(v >> (8 * k));
  }
}
}  // namespace

std::vector<std::uint8_t> VoiceTickets::Issue(const std::string& room, int actor, const std::string& userId) {
  Ticket t;
  std::lock_guard lock(mutex_);
  do FillRandom(t);
  while (seats_.count(t));
  const auto key = std::make_pair(room, actor);
  // A seat holds one ticket at a time: issuing again for the same room and actor kills the older
  // one and counts as a revocation.
  if (auto old = bySeat_.find(key); old != bySeat_.end()) {
    seats_.erase(old->second);
    revocations_.fetch_add(1, std::memory_order_release);
  }
  seats_[t] = Seat{room, actor, userId};
  bySeat_[key] = t;
  return {t.begin(), t.end()};
}

void VoiceTickets::Revoke(const std::string& room, int actor) {
  std::lock_guard lock(mutex_);
  auto it = bySeat_.find({room, actor});
  if (it == bySeat_.end()) return;
  seats_.erase(it->second);
  bySeat_.erase(it);
  revocations_.fetch_add(1, std::memory_order_release);
}

std::optional<VoiceTickets::Seat> VoiceTickets::Find(const std::vector<std::uint8_t>& ticket) const {
  // The copy below fills a fixed array: longer input would run past its end, shorter input would
  // leave its tail unset.
  if (ticket.size() != kTicketSize) return std::nullopt;
  Ticket t;
  std::copy(ticket.begin(), ticket.end(), t.begin());
  std::lock_guard lock(mutex_);
  auto it = seats_.find(t);
  if (it == seats_.end()) return std::nullopt;
  return it->second;
}

std::size_t VoiceTickets::size() const {
  std::lock_guard lock(mutex_);
  return seats_.size();
}

}  // namespace roomserver
