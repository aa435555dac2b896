/*
 * Moves a character controller through small scenes of static boxes and checks where it ends and
 * which collision flags it reports. The fixture's MoveFrames steps the engine and then calls Move
 * with velocity times the 0.02 s step, returning the flags of the last move only. Gravity is not
 * applied by the controller here, so tests add a downward part to the velocity to keep it on the
 * ground. Tests that loop over cases destroy their objects and run a zero-length step before the
 * next case.
 */
#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

using ControllerTest = PhysicsFixture;

TEST_F(ControllerTest, FallsOntoGroundThenStandsGroundedWithItsSkin) {
  Ground();
  CharacterController& cc = Controller({0, 3, 0});
  EXPECT_FALSE(cc.isGrounded());
  // Ten frames of 0.02 s at 5 m/s lead from y = 3 to y = 2, still clear of the ground.
  unsigned flags = MoveFrames(cc, {0, -5, 0}, 10);  // 1 m down
  EXPECT_EQ(flags, kCollidedNone);
  EXPECT_NEAR(cc.velocity().y, -5, 1e-3);  // achieved displacement over the frame time
  // Thirty frames at 5 m/s allow 3 m of fall, enough for the 2 m that are left.
  Settle(cc);
  EXPECT_TRUE(cc.isGrounded());
  EXPECT_EQ(cc.collisionFlags(), kCollidedBelow);
  // The object's position is at the feet, and the capsule rests one skin width above the surface.
  EXPECT_NEAR(cc.transform().position().y, cc.skinWidth, 0.02);
  EXPECT_NEAR(cc.velocity().y, 0, 0.1);
  // A move without any downward part does not touch the ground: not grounded.
  cc.Move({0, 0, 0});
  EXPECT_FALSE(cc.isGrounded());
}

TEST_F(ControllerTest, WalksUpAWalkableSlopeButNotASteepOne) {
  Ground();
  struct Case {
    float degrees;
    bool climbs;
  };
  for (Case c : {Case{30, true}, Case{60, false}}) {
    SCOPED_TRACE(c.degrees);
    // A ramp rising along +z from z = 2.
    const float len = 10, rad = glm::radians(c.degrees);
    // The centre is worked back from the low edge: half the length along the slope and half the
    // thickness below the surface. This puts the start of the top face at y = 0, z = 2 for every
    // angle, with no lip to climb.
    GameObject& ramp = Box(
        "Ramp", {0, std::sin(rad) * len / 2 - 0.5f * std::cos(rad), 2 + std::cos(rad) * len / 2 + 0.5f * std::sin(rad)},
        {10, 1, len}, 0, {-c.degrees, 0, 0});
    CharacterController& cc = Controller({0, 0.1f, 0});
    Settle(cc, 20);
    ASSERT_TRUE(cc.isGrounded());
    // Unhindered this would be 8 m forward, so the ramp at z = 2 is reached with plenty of way
    // left to climb or be stopped.
    MoveFrames(cc, {0, -2, 4}, 100);  // 2 s at 4 m/s forward with gravity's hold
    const float y = cc.transform().position().y;
    if (c.climbs) {
      EXPECT_GT(y, 2.0f);
      EXPECT_TRUE(cc.isGrounded());
    } else {
      EXPECT_LT(y, 0.5f);
      EXPECT_TRUE(cc.collisionFlags() & kCollidedSides);
    }
    Destroy(ramp);
    Destroy(cc.gameObject());
    eng.Step(0);
  }
}

TEST_F(ControllerTest, StepsUpToTheStepOffsetAndNoHigher) {
  Ground();
  for (float step : {0.25f, 0.5f}) {
    SCOPED_TRACE(step);
    // Front face at z = 2 and top at the step's height; 0.25 lies below the offset of 0.3 and 0.5
    // above it.
    GameObject& stair = Box("Step", {0, step / 2, 3}, {10, step, 2});
    CharacterController& cc = Controller({0, 0.1f, 0});
    cc.stepOffset = 0.3f;
    MoveFrames(cc, {0, -2, 2}, 100);
    const Vec3 at = cc.transform().position();
    if (step < cc.stepOffset) {
      EXPECT_NEAR(at.y, step + cc.skinWidth, 0.05);
      EXPECT_GT(at.z, 2.5f);
    } else {
      EXPECT_LT(at.y, 0.2f);
      // The position is the capsule's axis, so it stops one radius short of the face.
      EXPECT_LT(at.z, 2 - cc.radius + 0.01f);
      for (int i = 0; i < 10; ++i) {  // pushed against it harder, it still never gets on
        MoveFrames(cc, {0, -2, 6}, 1);
        EXPECT_LT(cc.transform().position().y, 0.2f);
        EXPECT_LT(cc.transform().position().z, 2 - cc.radius + 0.01f);
      }
    }
    Destroy(stair);
    Destroy(cc.gameObject());
    eng.Step(0);
  }
}

TEST_F(ControllerTest, StopsAtAWallAndSlidesAlongIt) {
  Ground();
  Box("Wall", {0, 1, 3}, {20, 2, 1});  // its face at z = 2.5
  CharacterController& cc = Controller({0, 0.1f, 0});
  Settle(cc);
  // The way is 5 m but the wall's face is at 2.5, so the last move still pushes into the wall
  // while pressed to the floor. Both flags must be set together.
  unsigned flags = MoveFrames(cc, {0, -1, 5}, 50);
  EXPECT_TRUE(flags & kCollidedSides);
  EXPECT_TRUE(flags & kCollidedBelow);
  const float face = 2.5f - cc.radius;
  EXPECT_LE(cc.transform().position().z, face);
  EXPECT_GT(cc.transform().position().z, face - 0.15f);
  // At 45 degrees into the wall the sideways part goes on.
  const float x0 = cc.transform().position().x;
  // Only the part into the wall is lost: 3 m/s sideways for 0.5 s still gives 1.5 m.
  MoveFrames(cc, {3, -1, 3}, 25);  // 0.5 s
  EXPECT_NEAR(cc.transform().position().x - x0, 1.5f, 0.1f);
  EXPECT_NEAR(cc.velocity().z, 0, 0.05);
}

TEST_F(ControllerTest, HitsACeilingAbove) {
  Ground();
  Box("Ceiling", {0, 3, 0}, {10, 1, 10});  // underside at 2.5
  CharacterController& cc = Controller({0, 0.1f, 0});
  Settle(cc);
  EXPECT_EQ(cc.Move({0, 0.3f, 0}), kCollidedNone);
  // The first rise of 0.3 was free; this one is cut short when the top is a skin width below the
  // ceiling.
  const unsigned flags = cc.Move({0, 0.5f, 0});
  EXPECT_EQ(flags, kCollidedAbove);
  EXPECT_NEAR(cc.transform().position().y + cc.height, 2.5f - cc.skinWidth, 0.01f);
}

TEST_F(ControllerTest, HeightAndCentreChangeAtRunTime) {
  Ground();
  Box("Bar", {0, 2, 3}, {10, 1, 1});  // underside at 1.5
  CharacterController& cc = Controller({0, 0.1f, 0});
  Settle(cc);
  MoveFrames(cc, {0, -1, 4}, 50);
  EXPECT_LT(cc.transform().position().z, 2.5f - cc.radius + 0.01f);  // standing: blocked

  cc.height = 1;
  // The centre goes to half the new height, which keeps the feet at the object's position. The
  // next Move picks both fields up with no further call.
  cc.center = {0, 0.5f, 0};
  MoveFrames(cc, {0, -1, 4}, 50);
  EXPECT_GT(cc.transform().position().z, 4.0f);  // crouched: under the bar
  // The resized capsule is what ray casts see.
  RaycastHit hit;
  // By now z is beyond 4 and the bar ends at 3.5, so the ray from above meets the capsule and not
  // the bar.
  const Vec3 at = cc.transform().position();
  ASSERT_TRUE(Physics::Raycast(at + Vec3(0, 3, 0), {0, -1, 0}, hit));
  EXPECT_NEAR(hit.point.y, at.y + 1, 0.02);
  EXPECT_EQ(hit.tag(), "Player");
}

TEST_F(ControllerTest, IgnoredLayerPairsPassThrough) {
  Ground();
  Box("Glass", {0, 1, 2}, {10, 2, 0.2f}, /*layer=*/9);
  CharacterController& cc = Controller({0, 0.1f, 0}, /*layer=*/8);
  Settle(cc);
  MoveFrames(cc, {0, -1, 4}, 25);
  EXPECT_LT(cc.transform().position().z, 2.0f);
  // Given as (8, 9) and asked as (9, 8): the pair has no order. It applies from the next move on,
  // so the glass that just blocked the way lets the controller through.
  world.IgnoreLayerCollision(8, 9);
  EXPECT_TRUE(world.GetIgnoreLayerCollision(9, 8));
  MoveFrames(cc, {0, -1, 4}, 25);
  EXPECT_GT(cc.transform().position().z, 3.0f);
}

}  // namespace
}  // namespace engine::testing
