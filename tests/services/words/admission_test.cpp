/*
 * Calls the two admission limits directly: a cap on how many may be inside at once, and a token
 * bucket per client that takes the time as an argument, so nothing here sleeps.
 */
#include "services/words/admission.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

TEST(InflightGate, AdmitsUpToTheCap) {
  InflightGate gate(2);
  EXPECT_TRUE(gate.TryEnter());
  EXPECT_TRUE(gate.TryEnter());
  EXPECT_FALSE(gate.TryEnter());
  gate.Leave();
  EXPECT_TRUE(gate.TryEnter());
  // Two entries, one leave and one more entry give 2; the refused call must not count.
  EXPECT_EQ(gate.Running(), 2);
  InflightGate closed(0);
  EXPECT_FALSE(closed.TryEnter());
}

TEST(RateLimiter, TokenBucketPerClient) {
  RateLimiter limiter(2.0, 3.0);  // 2 per second, bursts of 3
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", 100.0)) << i;
  EXPECT_FALSE(limiter.Allow("a", 100.0));
  EXPECT_TRUE(limiter.Allow("b", 100.0)) << "clients have their own buckets";
  // 0.4 s at 2 per second refills 0.8 of a token, short of the whole one a request costs.
  EXPECT_FALSE(limiter.Allow("a", 100.4));
  EXPECT_TRUE(limiter.Allow("a", 100.5)) << "one token back after half a second";
  EXPECT_FALSE(limiter.Allow("a", 100.5));
  EXPECT_TRUE(limiter.Allow("a", 1000.0));
  RateLimiter off(0, 0);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(off.Allow("a", 0));
}

}  // namespace
}  // namespace ferrox::words
