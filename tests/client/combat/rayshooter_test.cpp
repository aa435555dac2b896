/*
 * Fires rays from a shooter at (0, 1, 0) into boxes and checks what stops a ray, how far it runs,
 * how shots spread, and what damage, push, marks and tracers a hit brings. The shared setup
 * removes the spread and fixes the random seed, so results can be worked out by hand. A test
 * places its targets, steps the engine, sets the shooter's public fields and fires. It then reads
 * lastShot(), where entry 0 belongs to the latest call, so results must be read before firing
 * again.
 */
#include "client/combat/rayshooter.h"

#include <gtest/gtest.h>

#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "player_fixture.h"

namespace ferrox::combat::testing {
namespace {

class RayShooterTest : public PlayerFixture {
 protected:
  rayshooter* gun = nullptr;
  engine::GameObject* muzzleObj = nullptr;

  // The base setup comes first because the scene and engine used below belong to the fixture. The
  // muzzle is placed off the ray's own origin, so a tracer that started at the shooter instead
  // would be noticed.
  void SetUp() override {
    PlayerFixture::SetUp();
    engine::GameObject& o = s.CreateObject("RayFirer");
    o.transform().SetPosition({0, 1, 0});
    gun = &o.AddComponent<rayshooter>();
    gun->inaccuracy = 0;
    // The spread test draws random offsets; a fixed seed gives it the same ones on each run.
    gun->SeedRandom(7);
    muzzleObj = &s.CreateObject("Muzzle");
    muzzleObj->transform().SetPosition({0.2f, 0.9f, 0.5f});
    gun->SetMuzzle(&muzzleObj->transform());
    eng.Step(dt);
  }
  // Makes an inactive object for the shooter to clone as an effect. Its name carries over to the
  // clone with "(Clone)" added, which is how the tests tell which template was used.
  engine::GameObject& Template(const std::string& name) {
    engine::GameObject& t = s.CreateObject(name);
    t.SetActive(false);
    return t;
  }
};

TEST_F(RayShooterTest, HitLayersChooseWhichColliderStopsTheRay) {
  Box("Near", {0, 1, 5}, {1, 1, 1}, 10);
  Box("Far", {0, 1, 10}, {1, 1, 1}, 9);
  eng.Step(dt);
  // Only bit 9 is set, so the ray passes through the nearer box on layer 10. It stops at the front
  // face of the far one: centre 10 minus half the depth of 1 gives 9.5.
  gun->hitLayers = engine::layers::Bit(9);
  ASSERT_EQ(gun->fire(), 1);
  EXPECT_EQ(gun->lastShot()[0].object.Get()->name(), "Far");
  EXPECT_NEAR(gun->lastShot()[0].end.z, 9.5f, 1e-3f);
  gun->hitLayers = engine::layers::Bit(9) | engine::layers::Bit(10);
  ASSERT_EQ(gun->fire(), 1);
  EXPECT_EQ(gun->lastShot()[0].object.Get()->name(), "Near");
  // Neither box is on layer 3, so nothing counts as hit.
  gun->hitLayers = engine::layers::Bit(3);
  EXPECT_EQ(gun->fire(), 0);
}

TEST_F(RayShooterTest, RangeEndsTheRay) {
  Box("Wall", {0, 1, 10}, {4, 4, 1});
  eng.Step(dt);
  struct Case {
    float range;
    bool hits;
  };
  // The wall's front face is at 10 - 0.5 = 9.5. A range of 9.4 stops just short of it and 9.6 just
  // reaches it.
  for (const Case c : {Case{9.4f, false}, Case{9.6f, true}, Case{100, true}}) {
    gun->range = c.range;
    EXPECT_EQ(gun->fireOnce(), c.hits) << c.range;
    // A miss still records a ray, and its end lies at the full range.
    if (!c.hits) { EXPECT_NEAR(gun->lastShot()[0].end.z, c.range, 1e-3f); }
  }
}

TEST_F(RayShooterTest, SpreadStaysWithinBoundsOnTheShootersOwnUpAndRightAxes) {
  gun->transform().SetEulerAngles({0, 90, 0});  // forward is +x
  gun->inaccuracy = 0.1f;
  gun->projectilecount = 400;
  gun->range = 10;
  // There is nothing to hit, so the count is 0, yet the 400 rays are recorded.
  EXPECT_EQ(gun->fire(), 0);
  ASSERT_EQ(gun->lastShot().size(), 400u);
  float widest = 0;
  for (const auto& r : gun->lastShot()) {
    // Undoing the shooter's rotation brings the direction back to a frame where forward is +z. In
    // world axes the 90 degree turn would make the forward part look like sideways spread.
    const engine::Vec3 local = glm::inverse(gun->transform().rotation()) * r.direction;
    ASSERT_GT(local.z, 0);
    // Dividing by the forward part gives the offset per unit of distance, which compares directly
    // with inaccuracy whether or not the direction is normalised.
    const float sideways = local.x / local.z, upwards = local.y / local.z;
    EXPECT_LE(std::abs(sideways), 0.1f + 1e-5f);
    EXPECT_LE(std::abs(upwards), 0.1f + 1e-5f);
    widest = std::max({widest, std::abs(sideways), std::abs(upwards)});
    // Range is measured along the tilted ray, not along the forward axis. With a sideways offset
    // of 0.1 the end is only about 9.95 ahead, but still 10 from the start.
    EXPECT_NEAR(glm::length(r.end - r.from), 10, 1e-3f);
  }
  EXPECT_GT(widest, 0.09f);  // the offsets do use the whole spread
}

TEST_F(RayShooterTest, DamageClimbsFromAHitboxToThePlayersBodyAndNeedsNoReceiver) {
  Ground();
  engine::Physics::IgnoreLayerCollision(8, 11);  // the body does not push its own hitbox
  Spawn({0, 0, 10});
  engine::GameObject& hitbox = Box("Hitbox", {0, 1, 10}, {0.6f, 1.6f, 0.6f}, 11);
  hitbox.SetParent(player, true);
  // The post spans x from 2.75 to 3.25, clear of the first volley, which runs along x = 0.
  engine::GameObject& post = Box("Post", {3, 1, 4}, {0.5f, 2, 0.5f}, 11);
  eng.Step(dt);
  const float before = pc->hitpoints;
  // The mask leaves out the body's layer 8, so the damage can only arrive through the child hitbox
  // on layer 11.
  gun->hitLayers = engine::layers::Bit(11);
  gun->projectilecount = 3;
  gun->damage = 40;
  ASSERT_EQ(gun->fire(), 3);
  // Three projectiles of 40 damage each take off 120.
  EXPECT_FLOAT_EQ(pc->hitpoints, before - 120);
  // Nothing listens on the post: the shot still counts as a hit.
  gun->transform().LookAt(post.transform().position());
  gun->projectilecount = 1;
  EXPECT_EQ(gun->fire(), 1);
  EXPECT_FLOAT_EQ(pc->hitpoints, before - 120);
}

TEST_F(RayShooterTest, PushesARigidBodyAtTheHitPoint) {
  engine::GameObject& crate = Box("Crate", {0, 0.6f, 5}, {1, 1, 1});
  auto& body = crate.AddComponent<engine::Rigidbody>();
  // Without gravity the crate's motion comes from the shot alone.
  body.useGravity = false;
  eng.Step(dt);
  gun->force = 500;
  ASSERT_EQ(gun->fire(), 1);  // hits 0.4 above the centre
  eng.Step(dt);
  // The hit is 0.4 above and 0.5 in front of the centre, so a push F along +z gives the torque (0,
  // 0.4, -0.5) x (0, 0, F) = (0.4F, 0, 0): a positive spin about x and no sideways drift.
  EXPECT_GT(body.velocity().z, 1);
  EXPECT_NEAR(body.velocity().x, 0, 1e-3f);
  // Above the centre, pushed away: the top tips forwards.
  EXPECT_GT(body.angularVelocity().x, 0.1f);
}

TEST_F(RayShooterTest, ImpactEffectFollowsTheSurfaceTagAndTheTracerSpansMuzzleToHit) {
  struct Case {
    const char* tag;
    // Points to the shooter's field that holds the template for this tag. Null means that no
    // impact object is expected.
    engine::GameObjectHandle rayshooter::*slot;
  };
  const Case cases[] = {{"Untagged", &rayshooter::untaggedImpact},
                        {"Dirt (Static)", &rayshooter::dirtImpact},
                        {"nodecal", nullptr},
                        {"Metal", &rayshooter::metalImpact},
                        {"wood", &rayshooter::woodImpact},
                        {"water", &rayshooter::waterImpact},
                        {"glass", &rayshooter::glassImpact},
                        {"flesh", &rayshooter::fleshImpact}};
  // Naming each template after its tag lets the clone's name show which field was chosen.
  for (const Case& c : cases)
    if (c.slot) gun->*c.slot = Template(std::string("fx ") + c.tag).handle();
  gun->tracer = Template("Tracer").handle();
  engine::GameObject& wall = Box("Wall", {0, 1, 8}, {4, 4, 1});
  eng.Step(dt);
  for (const Case& c : cases) {
    wall.SetTag(c.tag);
    ASSERT_EQ(gun->fire(), 1) << c.tag;
    const auto& ray = gun->lastShot()[0];
    EXPECT_EQ(ray.tag, c.tag);
    if (!c.slot) {
      EXPECT_FALSE(ray.impact.Get()) << c.tag;
    } else {
      ASSERT_TRUE(ray.impact.Get()) << c.tag;
      EXPECT_EQ(ray.impact.Get()->name(), std::string("fx ") + c.tag + "(Clone)");
      EXPECT_NEAR(glm::distance(ray.impact.Get()->transform().position(), ray.end), 0, 1e-3f);
    }
    engine::GameObject* streak = ray.tracer.Get();
    ASSERT_TRUE(streak);
    EXPECT_NEAR(glm::distance(streak->transform().position(), muzzleObj->transform().position()), 0, 1e-4f);
    // The streak's length is its z scale, measured from the muzzle. From (0.2, 0.9, 0.5) to the
    // hit at (0, 1, 7.5) that is about 7.004, not the 7.5 the ray itself travels.
    EXPECT_NEAR(streak->transform().localScale().z, glm::distance(muzzleObj->transform().position(), ray.end), 1e-3f);
  }
  // A dirt surface without its own template takes the plain one.
  gun->dirtImpact = {};
  wall.SetTag("Dirt (Static)");
  gun->fire();
  ASSERT_TRUE(gun->lastShot()[0].impact.Get());
  EXPECT_EQ(gun->lastShot()[0].impact.Get()->name(), "fx Untagged(Clone)");
  // Effects go away by themselves.
  const engine::GameObjectHandle streak = gun->lastShot()[0].tracer;
  // The streak is held by handle, so it can be asked for after the object is gone and then gives
  // null.
  Frames(10);
  EXPECT_FALSE(streak.Get());
}

TEST_F(RayShooterTest, MeleeRayUsesItsOwnLengthDamageAndMarks) {
  Ground();
  engine::Physics::IgnoreLayerCollision(8, 11);
  Spawn({0, 0, 2.5f});
  engine::GameObject& hitbox = Box("Hitbox", {0, 1, 2.5f}, {0.6f, 1.6f, 0.2f}, 11);
  hitbox.SetParent(player, true);
  hitbox.SetTag("flesh");
  gun->hitLayers = engine::layers::Bit(11);
  gun->fleshImpact = Template("blood").handle();
  gun->meleeImpact = Template("mark").handle();
  gun->tracer = Template("Tracer").handle();
  gun->range = 2;  // what the shovel hands over; the melee ray ignores it
  gun->damage = 7;
  eng.Step(dt);
  const float before = pc->hitpoints;
  ASSERT_TRUE(gun->meleeFire());
  // The 50 belongs to the melee ray; the weapon's own damage of 7 plays no part.
  EXPECT_FLOAT_EQ(pc->hitpoints, before - 50);
  EXPECT_EQ(gun->lastShot()[0].impact.Get()->name(), "blood(Clone)");
  EXPECT_FALSE(gun->lastShot()[0].tracer.Get());
  // Any template set for metal would be passed over here: a surface other than flesh gets the
  // melee mark, while flesh keeps its own effect.
  hitbox.SetTag("Metal");
  ASSERT_TRUE(gun->meleeFire());
  EXPECT_EQ(gun->lastShot()[0].impact.Get()->name(), "mark(Clone)");
  EXPECT_FALSE(gun->fireOnce());  // the weapon's own range of 2 falls short
  // Beyond 3 units the melee ray misses.
  Box("Beyond", {0, 1, 3.5f}, {4, 4, 0.2f}, 12);
  // Looking at layer 12 alone keeps the hitbox at 2.4 from stopping the ray before the box whose
  // face is at 3.4.
  gun->hitLayers = engine::layers::Bit(12);
  eng.Step(dt);
  EXPECT_FALSE(gun->meleeFire());
}

}  // namespace
}  // namespace ferrox::combat::testing
