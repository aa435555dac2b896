#pragma once
// The kill ranking in memory: an order-statistics tree over (kills descending,
// commit sequence ascending, account id ascending), so a place look-up and a
// page each cost O(log N + page). Rebuilt from the store at start. Thread-safe.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/account/account_types.h"

namespace ferrox::account {

struct RankEntry {
  std::uint32_t place = 0;
  std::string nick;
  std::int64_t kills = 0;
};

class RankIndex {
 public:
  static constexpr std::uint32_t kPageSize = 20;

  RankIndex();
  ~RankIndex();
  RankIndex(const RankIndex&) = delete;
  RankIndex& operator=(const RankIndex&) = delete;

  /// Replaces the whole index.
  void Rebuild(const std::vector<RankRow>& rows);
  /// Inserts or moves a player. Totals only grow, so a stale update (smaller
  /// kills, or equal kills with an older sequence) is ignored.
  void Upsert(Uid uid, const std::string& nick, std::int64_t kills, std::int64_t kills_seq);
  /// 1-based place, or 0 when the player is not ranked. O(log N).
  std::uint32_t PlaceOf(Uid uid) const;
  /// Page `page` (0 counts as 1): places 20(p-1)+1 .. 20p. O(log N + page).
  std::vector<RankEntry> Page(std::uint32_t page) const;
  std::size_t Size() const;

 private:
  struct Tree;
  mutable std::shared_mutex m_mu;
  std::unique_ptr<Tree> m_tree;
};

}  // namespace ferrox::account
