/*
 * Checks the kill ranking both against a plain sort and against small hand-made tables. Rows enter
 * through a full rebuild or single upserts, and are read back as a place by player id or as pages
 * of twenty. More kills rank higher, then the lower sequence number, then the lower id. Places
 * start at 1, and 0 stands for an unknown player.
 */
#include "services/account/rank_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace ferrox::account {
namespace {

// Independent oracle: sort everything by the ranking rule.
std::vector<RankRow> Sorted(std::vector<RankRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const RankRow& a, const RankRow& b) {
    // Negating the kills puts larger counts first while the other two keys stay ascending: 10
    // kills at sequence 1 sorts before 10 at sequence 3.
    return std::make_tuple(-a.kills, a.kills_seq, a.uid) < std::make_tuple(-b.kills, b.kills_seq, b.uid);
  });
  return rows;
}

TEST(RankIndex, MatchesSortedOrderUnderRandomUpdates) {
  std::mt19937 rng(7);
  std::vector<RankRow> rows;
  for (Uid uid = 1; uid <= 500; ++uid) rows.push_back({uid, "p" + std::to_string(uid), 0, 0});
  RankIndex index;
  index.Rebuild(rows);
  std::int64_t seq = 0;
  for (int step = 0; step < 3000; ++step) {
    RankRow& r = rows[rng() % rows.size()];
    std::int64_t add = rng() % 3;  // many ties
    if (add > 0) {
      r.kills += add;
      // The sequence moves only when kills are added, so a step that draws 0 upserts unchanged
      // values and must leave the place as it was.
      r.kills_seq = ++seq;
    }
    index.Upsert(r.uid, r.nick, r.kills, r.kills_seq);
  }
  auto expect = Sorted(rows);
  for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(index.PlaceOf(expect[i].uid), i + 1);
  for (std::uint32_t page = 1; page <= 26; ++page) {
    auto got = index.Page(page);
    size_t first = (page - 1) * 20;
    // With 500 rows, page 25 starts at offset 480 and wants 20 rows; page 26 starts at 500 and
    // wants none.
    size_t want = first >= expect.size() ? 0 : std::min<size_t>(20, expect.size() - first);
    ASSERT_EQ(got.size(), want) << page;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].place, first + i + 1);
      EXPECT_EQ(got[i].nick, expect[first + i].nick);
      EXPECT_EQ(got[i].kills, expect[first + i].kills);
    }
  }
}

TEST(RankIndex, TiesGoToWhoReachedFirstThenLowerId) {
  RankIndex index;
  index.Rebuild({{5, "five", 10, 3}, {3, "three", 10, 3}, {9, "nine", 10, 1}, {1, "one", 0, 0}, {2, "two", 0, 0}});
  EXPECT_EQ(index.PlaceOf(9), 1u);
  EXPECT_EQ(index.PlaceOf(3), 2u);
  EXPECT_EQ(index.PlaceOf(5), 3u);
  EXPECT_EQ(index.PlaceOf(1), 4u);
  EXPECT_EQ(index.PlaceOf(2), 5u);
  EXPECT_EQ(index.PlaceOf(42), 0u);
}

TEST(RankIndex, PageZeroIsPageOneAndPastTheEndIsEmpty) {
  RankIndex index;
  std::vector<RankRow> rows;
  for (Uid uid = 1; uid <= 25; ++uid) rows.push_back({uid, "n", 100 - uid, 0});
  index.Rebuild(rows);
  auto p0 = index.Page(0), p1 = index.Page(1), p2 = index.Page(2);
  ASSERT_EQ(p0.size(), 20u);
  EXPECT_EQ(p0.front().place, 1u);
  EXPECT_EQ(p1.back().place, 20u);
  ASSERT_EQ(p2.size(), 5u);
  EXPECT_EQ(p2.front().place, 21u);
  EXPECT_TRUE(index.Page(3).empty());
  EXPECT_TRUE(index.Page(0xFFFFFFFFu).empty());
}

TEST(RankIndex, StaleUpdateIsIgnored) {
  RankIndex index;
  index.Upsert(1, "a", 10, 5);
  index.Upsert(2, "b", 8, 6);
  // Had this late update been applied, player 1 would fall to 7 kills, behind player 2 with 8.
  index.Upsert(1, "a", 7, 2);  // arrived late: older and smaller
  EXPECT_EQ(index.PlaceOf(1), 1u);
  EXPECT_EQ(index.Page(1)[0].kills, 10);
  EXPECT_EQ(index.Size(), 2u);
}

}  // namespace
}  // namespace ferrox::account
