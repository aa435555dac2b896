/*
 * Keeps ranked players in two structures: a tree of keys in ranking order and a map from uid to
 * that player's current key and nick. Both must hold the same keys, so writers change them
 * together under the exclusive lock while readers share it. A place look-up goes from uid to key
 * to position; a page goes from position to key to nick.
 */
#include "services/account/rank_index.h"

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <mutex>
#include <tuple>

namespace ferrox::account {

namespace {

struct Key {
  std::int64_t kills;
  std::int64_t seq;
  Uid uid;
  // Swapping the kills between the two sides sorts them descending while seq and uid ascend: kills
  // 50, seq 7 precedes 50, seq 9.
  bool operator<(const Key& o) const {
    // More kills first; equal totals go to whoever reached them first, then the lower id.
    return std::tie(o.kills, seq, uid) < std::tie(kills, o.seq, o.uid);
  }
};

struct Player {
  Key key;
  std::string nick;
};

}  // namespace

struct RankIndex::Tree {
  using OrderTree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                     __gnu_pbds::tree_order_statistics_node_update>;
  OrderTree order;
  std::unordered_map<Uid, Player> players;
};

RankIndex::RankIndex() : m_tree(std::make_unique<Tree>()) {}
// Defined here because deleting m_tree needs the complete Tree.
RankIndex::~RankIndex() = default;

// Builds the new tree before locking, so readers are not held up by the inserts. A uid must not
// repeat in `rows`, or its earlier key could stay in the tree.
void RankIndex::Rebuild(const std::vector<RankRow>& rows) {
  auto fresh = std::make_unique<Tree>();
  fresh->players.reserve(rows.size());
  for (const RankRow& r : rows) {
    Key k{r.kills, r.kills_seq, r.uid};
    fresh->players[r.uid] = Player{k, r.nick};
    fresh->order.insert(k);
  }
  std::unique_lock lock(m_mu);
  m_tree = std::move(fresh);
}

void RankIndex::Upsert(Uid uid, const std::string& nick, std::int64_t kills, std::int64_t kills_seq) {
  Key k{kills, kills_seq, uid};
  std::unique_lock lock(m_mu);
  auto it = m_tree->players.find(uid);
  if (it != m_tree->players.end()) {
    const Key& old = it->second.key;
    if (std::tie(old.kills, old.seq) >= std::tie(kills, kills_seq)) return;
    // `old` refers into the map entry, so erase before overwriting it, or the outdated key stays
    // in the tree.
    m_tree->order.erase(old);
    it->second.key = k;
  } else {
    m_tree->players.emplace(uid, Player{k, nick});
  }
  m_tree->order.insert(k);
}

std::uint32_t RankIndex::PlaceOf(Uid uid) const {
  std::shared_lock lock(m_mu);
  auto it = m_tree->players.find(uid);
  if (it == m_tree->players.end()) return 0;
  // order_of_key counts the keys ahead of this one, so the leader gets 0 + 1.
  return static_cast<std::uint32_t>(m_tree->order.order_of_key(it->second.key) + 1);
}

std::vector<RankEntry> RankIndex::Page(std::uint32_t page) const {
  if (page == 0) page = 1;
  std::vector<RankEntry> out;
  // Widened first so a huge page cannot wrap; page 3 starts at index 40, place 41.
  const std::uint64_t first = static_cast<std::uint64_t>(page - 1) * kPageSize;
  std::shared_lock lock(m_mu);
  if (first >= m_tree->order.size()) return out;
  out.reserve(kPageSize);
  auto it = m_tree->order.find_by_order(first);
  for (std::uint32_t i = 0; i < kPageSize && it != m_tree->order.end(); ++i, ++it) {
    const Player& p = m_tree->players.at(it->uid);
    out.push_back({static_cast<std::uint32_t>(first + i + 1), p.nick, it->kills});
  }
  return out;
}

std::size_t RankIndex::Size() const {
  std::shared_lock lock(m_mu);
  return m_tree->order.size();
}

}  // namespace ferrox::account
