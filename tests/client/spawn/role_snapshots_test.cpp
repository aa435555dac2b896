// The snapshot buffer against the closed form of a role moving at a constant velocity.
#include "client/spawn/role_snapshots.h"

#include <gtest/gtest.h>

namespace ferrox::spawn {
namespace {

// x = 2 m/s * t; yaw = 90 degrees per second.
RoleState At(std::int64_t ms) {
  RoleState s;
  s.position = engine::Vec3(2.0f * float(ms) / 1000.0f, 0, 0);
  s.rotation = glm::angleAxis(glm::radians(90.0f * float(ms) / 1000.0f), engine::Vec3(0, 1, 0));
  return s;
}

TEST(RoleSnapshots, InterpolatesBetweenTheSnapshotsAroundTheRenderTime) {
  RoleSnapshots b;
  // Eleven snapshots, fewer than the buffer holds, so the one at 1000 is still there to be
  // sampled.
  for (std::int64_t t = 1000; t <= 1500; t += 50) ASSERT_TRUE(b.Push(t, At(t)));
  // Both ends and a time that falls on a snapshot are included, next to uneven fractions such as
  // 1333, which lies between 1300 and 1350.
  for (std::int64_t t : {1000, 1010, 1025, 1260, 1333, 1499, 1500}) {
    RoleState s;
    ASSERT_TRUE(b.Sample(t, 250, s));
    EXPECT_NEAR(s.position.x, At(t).position.x, 1e-4f) << t;
    EXPECT_NEAR(glm::dot(s.rotation, At(t).rotation), 1.0f, 1e-5f) << t;
  }
}

TEST(RoleSnapshots, HoldsTheOldestAndExtrapolatesOnlyForTheBoundedTime) {
  RoleSnapshots b;
  RoleState s;
  EXPECT_FALSE(b.Sample(0, 250, s)) << "nothing to show yet";
  b.Push(1000, At(1000));
  ASSERT_TRUE(b.Sample(2000, 250, s));
  EXPECT_FLOAT_EQ(s.position.x, 2.0f) << "one snapshot: held";
  b.Push(1050, At(1050));
  ASSERT_TRUE(b.Sample(900, 250, s));
  EXPECT_FLOAT_EQ(s.position.x, 2.0f) << "before the oldest: the oldest";
  ASSERT_TRUE(b.Sample(1150, 250, s));
  // The last two snapshots are 0.1 m and 50 ms apart, so 2 m/s; 100 ms past the newest gives 2.1 +
  // 0.2 = 2.3.
  EXPECT_NEAR(s.position.x, At(1150).position.x, 1e-4f) << "a stall: moved on at the last velocity";
  ASSERT_TRUE(b.Sample(5000, 250, s));
  // The limit counts from the newest snapshot: 1050 + 250 = 1300, so x stops at 2.6 however late
  // the sample is.
  EXPECT_NEAR(s.position.x, At(1300).position.x, 1e-4f) << "then stopped after 250 ms";
  EXPECT_NEAR(glm::dot(s.rotation, At(1050).rotation), 1.0f, 1e-5f) << "rotation held, not spun on";
}

TEST(RoleSnapshots, DropsLateSnapshotsAndKeepsTheNewestWhenFull) {
  RoleSnapshots b;
  EXPECT_TRUE(b.Push(1000, At(1000)));
  EXPECT_TRUE(b.Push(1100, At(1100)));
  EXPECT_FALSE(b.Push(1050, At(1050))) << "late on the unreliable channel";
  EXPECT_FALSE(b.Push(1100, At(5000))) << "same time twice";
  EXPECT_EQ(b.size(), 2u);
  // Forty more, from 1150 to 3100, push the first ones out. Sampling at 0 then holds the oldest
  // one left, which reveals its time: 3100 - 50 * 15 = 2350, so x = 4.7.
  for (std::int64_t t = 1150; t < 1150 + 50 * 40; t += 50) b.Push(t, At(t));
  EXPECT_EQ(b.size(), RoleSnapshots::kCapacity);
  RoleState s;
  ASSERT_TRUE(b.Sample(0, 0, s));
  EXPECT_NEAR(s.position.x, At(b.newestTime() - 50 * std::int64_t(RoleSnapshots::kCapacity - 1)).position.x, 1e-3f)
      << "the oldest kept is the 16th newest";
  // With no extrapolation allowed, 3075 can only come from the snapshots at 3050 and 3100: x =
  // 6.15.
  ASSERT_TRUE(b.Sample(b.newestTime() - 25, 0, s));
  EXPECT_NEAR(s.position.x, At(b.newestTime() - 25).position.x, 1e-3f);
}

}  // namespace
}  // namespace ferrox::spawn
