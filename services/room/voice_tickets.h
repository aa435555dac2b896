#pragma once
// VoiceTickets: the seats of game rooms that may talk. The room server issues
// a ticket with every seat it hands out and revokes it when the player leaves
// the room; the voice server admits a peer only with a live ticket, so voice
// trusts exactly the players the room server admitted (and authenticated).
// Thread-safe: the two servers run on their own threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace roomserver {

class VoiceTickets {
 public:
  static constexpr std::size_t kTicketSize = 16;
  struct Seat {
    std::string room;
    int actor = 0;
    std::string userId;
  };

  /// A fresh unguessable ticket for the seat; a seat's earlier ticket is revoked.
  std::vector<std::uint8_t> Issue(const std::string& room, int actor, const std::string& userId);
  void Revoke(const std::string& room, int actor);
  /// The seat of a live ticket, or none.
  std::optional<Seat> Find(const std::vector<std::uint8_t>& ticket) const;
  /// Grows with every revocation, so a holder of seats knows when to look again.
  std::uint64_t revocations() const { return revocations_.load(std::memory_order_acquire); }
  std::size_t size() const;

 private:
  using Ticket = std::array<std::uint8_t, kTicketSize>;
  mutable std::mutex mutex_;
  std::map<Ticket, Seat> seats_;                          // guarded by mutex_
  std::map<std::pair<std::string, int>, Ticket> bySeat_;  // guarded by mutex_
  std::atomic<std::uint64_t> revocations_{0};
};

}  // namespace roomserver
