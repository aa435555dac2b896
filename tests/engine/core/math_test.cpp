/*
 * Checks the Euler and look-rotation helpers, comparing rotations instead of raw angles, since one
 * rotation has several angle triples.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

namespace engine {
namespace {

TEST(MathTest, EulerRoundTripsAcrossRanges) {
  const Vec3 cases[] = {{0, 0, 0}, {10, 20, 30}, {350, 200, 5}, {80, 300, 170}, {0, 180, 0}, {45, 0, 270}};
  for (Vec3 e : cases) {
    const Quat q = math::Euler(e);
    const Quat back = math::Euler(math::EulerAngles(q));
    EXPECT_LT(math::Angle(q, back), 0.01f) << e.x << "," << e.y << "," << e.z;
  }
}

TEST(MathTest, GimbalLockStillRoundTrips) {
  // At a pitch of 90 degrees yaw and roll turn about the same axis, so they cannot be recovered
  // separately.
  const Quat q = math::Euler(90, 30, 40);
  EXPECT_LT(math::Angle(q, math::Euler(math::EulerAngles(q))), 0.05f);
}

TEST(MathTest, LookRotationFacesTheDirection) {
  const Vec3 dir = glm::normalize(Vec3{1, 1, 2});
  const Quat q = math::LookRotation(dir);
  EXPECT_TRUE(glm::all(glm::epsilonEqual(q * math::Forward, dir, 1e-4f)));
  // Rules out an upside-down result, which would face the same way.
  EXPECT_GT((q * math::Up).y, 0);
}

}  // namespace
}  // namespace engine
