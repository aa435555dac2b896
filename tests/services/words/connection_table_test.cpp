#include "services/words/connection_table.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

using Verdict = ConnectionTable::Verdict;

ConnectionLimits Limits(size_t max, size_t perClient, size_t shedFrom) {
  ConnectionLimits l;
  l.maxConnections = max;
  l.maxPerClient = perClient;
  l.shedFrom = shedFrom;
  l.minQuietSeconds = 0.5;
  return l;
}

TEST(ConnectionTable, CapsEachClientAddress) {
  ConnectionTable t(Limits(100, 2, 100));
  const auto a = t.Admit("10.0.0.1", 0), b = t.Admit("10.0.0.1", 0);
  EXPECT_EQ(t.Admit("10.0.0.1", 0).verdict, Verdict::kClientFull);
  EXPECT_EQ(t.Admit("10.0.0.2", 0).verdict, Verdict::kAdmitted);
  t.Remove(a.id);
  EXPECT_EQ(t.Admit("10.0.0.1", 0).verdict, Verdict::kAdmitted);
  EXPECT_EQ(t.OpenFrom("10.0.0.1"), 2u);
  EXPECT_EQ(b.verdict, Verdict::kAdmitted);
}

// Near the cap a newcomer sheds the connection that has gone longest
// without a byte; busy ones and recently active ones are kept.
TEST(ConnectionTable, NearTheCapShedsTheStalestIdle) {
  ConnectionTable t(Limits(4, 10, 3));
  const auto trickler = t.Admit("a", 0);  // quiet since 0
  const auto answering = t.Admit("b", 0);
  const auto active = t.Admit("c", 0);
  t.SetBusy(answering.id, true, 0);
  t.Progress(trickler.id, 1.0);
  t.Progress(active.id, 9.8);
  // At 10: trickler quiet for 9 s, answering busy, active quiet 0.2 s (under the floor).
  const auto fresh = t.Admit("d", 10);
  EXPECT_EQ(fresh.verdict, Verdict::kAdmitted);
  ASSERT_TRUE(fresh.shed);
  EXPECT_EQ(*fresh.shed, trickler.id);
  EXPECT_EQ(t.Open(), 3u);  // the shed one no longer counts
  EXPECT_EQ(t.OpenFrom("a"), 0u);
  // Nothing else may be shed now, and the cap still holds.
  const auto next = t.Admit("e", 10);
  EXPECT_FALSE(next.shed);
  EXPECT_EQ(next.verdict, Verdict::kAdmitted);
  EXPECT_EQ(t.Admit("f", 10).verdict, Verdict::kServerFull);
  t.Remove(trickler.id);  // its close arrives
  EXPECT_EQ(t.Open(), 4u);
}

TEST(ConnectionTable, FullWhenNothingCanBeShed) {
  ConnectionTable t(Limits(2, 10, 1));
  const auto a = t.Admit("a", 0);
  t.SetBusy(a.id, true, 0);
  const auto b = t.Admit("b", 0);
  EXPECT_FALSE(b.shed);  // a is busy
  const auto c = t.Admit("c", 5);
  ASSERT_TRUE(c.shed);  // b has been quiet for 5 s
  EXPECT_EQ(*c.shed, b.id);
  EXPECT_EQ(t.Admit("d", 5).verdict, Verdict::kServerFull);  // c is too fresh, a is busy
}

TEST(ConnectionTable, LimitsForKeepAnEighthInReserve) {
  const auto l = LimitsFor(1024, 64);
  EXPECT_EQ(l.maxConnections, 1024u);
  EXPECT_EQ(l.shedFrom, 896u);
  EXPECT_EQ(LimitsFor(1, 1).shedFrom, 1u);
}

}  // namespace
}  // namespace ferrox::words
