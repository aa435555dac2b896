/*
 * Checks rigid bodies against values worked out by hand: integration, pushes, explosions, drag,
 * resting contact, the life of body ids and loading from scene data. Bodies are made by adding a
 * Rigidbody to a box, and most are set floating so that a push is the only thing that changes
 * their speed. Forces and positions show after an engine step, whereas impulses and velocity
 * changes can be read back at once. Loops over cases destroy the body and run a zero-length step,
 * so no case meets the one before.
 */
#include <gtest/gtest.h>

#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "engine/physics/physics_registration.h"
#include "physics_fixture.h"

namespace engine::testing {
namespace {

using RigidbodyTest = PhysicsFixture;

// Gravity and angular drag are switched off, so that a measured speed comes from the push alone.
// The fields are set before the first step.
Rigidbody& Floating(PhysicsFixture& f, GameObject& o, float mass = 1) {
  (void)f;
  Rigidbody& rb = o.AddComponent<Rigidbody>();
  rb.mass = mass;
  rb.useGravity = false;
  rb.angularDrag = 0;
  return rb;
}

TEST_F(RigidbodyTest, FixedStepsFollowTheFrameTimeAtTheSetRate) {
  world.SetGravity({0, -10, 0});
  GameObject& ball = eng.scene().CreateObject("Ball");
  ball.transform().SetPosition({0, 100, 0});
  ball.AddComponent<SphereCollider>();
  ball.AddComponent<Rigidbody>();
  // A frame of 1/60 s is shorter than a step, so some frames run no step at all, yet one second
  // still adds up to fifty.
  eng.RunFrames(60, 60);  // one second in frames shorter than the 50 Hz step
  // Fifty semi-implicit steps of 0.02 s: the sum of v_k dt.
  EXPECT_NEAR(ball.transform().position().y, 100 - 10 * 0.02f * 0.02f * (50 * 51 / 2), 1e-3);
  EXPECT_NEAR(ball.GetComponent<Rigidbody>()->velocity().y, -10, 1e-3);

  eng.SetFixedDeltaTime(0.01f);
  // A step of zero would never use up the frame time, so the old rate stays.
  eng.SetFixedDeltaTime(0);  // refused
  EXPECT_FLOAT_EQ(eng.fixedDeltaTime(), 0.01f);
  eng.RunFrames(30, 30);
  EXPECT_NEAR(ball.GetComponent<Rigidbody>()->velocity().y, -20, 1e-3);  // a hundred more steps
}

TEST_F(RigidbodyTest, ForceModesScaleByMassAndTime) {
  struct Case {
    ForceMode mode;
    float mass;
    float expected;  // speed after one fixed step from 4 units of push
  };
  // With mass 2 and a push of 4 the speeds are 0.04 for a force, 0.08 for an acceleration, 2 for
  // an impulse and 4 for a velocity change. A mass other than 1 is needed to tell the modes apart.
  for (Case c : {Case{ForceMode::Force, 2, 4 / 2.0f * kDt}, Case{ForceMode::Acceleration, 2, 4 * kDt},
                 Case{ForceMode::Impulse, 2, 4 / 2.0f}, Case{ForceMode::VelocityChange, 2, 4}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    GameObject& o = Box("Body", {0, 0, 0}, {1, 1, 1});
    Rigidbody& rb = Floating(*this, o, c.mass);
    // Turned after the body was added, so the push must use the current rotation. A push wrongly
    // taken along world axes would show up in z.
    o.transform().SetEulerAngles({0, 90, 0});  // local forward is world +x
    rb.AddRelativeForce({0, 0, 4}, c.mode);
    eng.Step(kDt);
    EXPECT_NEAR(rb.velocity().x, c.expected, 1e-4);
    EXPECT_NEAR(rb.velocity().z, 0, 1e-4);
    // A force left in place would double the speed here.
    eng.Step(kDt);  // a force acts for one step only
    EXPECT_NEAR(rb.velocity().x, c.expected, 1e-4);
    Destroy(o);
    eng.Step(0);
  }
}

TEST_F(RigidbodyTest, TorqueVelocityChangeIgnoresInertiaAndImpulseUsesIt) {
  GameObject& o = Box("Spinner", {0, 0, 0}, {1, 1, 1});
  Rigidbody& rb = Floating(*this, o, 6);
  rb.AddTorque({0, 2, 0}, ForceMode::VelocityChange);
  // Read with no step in between: these two modes change the spin at once.
  EXPECT_NEAR(rb.angularVelocity().y, 2, 1e-5);
  // Cleared so that the second torque is measured from rest.
  rb.SetAngularVelocity(Vec3(0));
  rb.AddTorque({0, 1, 0}, ForceMode::Impulse);  // I = m (1 + 1) / 12 = 1 for a unit cube of mass 6
  EXPECT_NEAR(rb.angularVelocity().y, 1, 0.05);
}

TEST_F(RigidbodyTest, ExplosionFallsOffLinearlyAndTheModifierLiftsTheCentre) {
  struct Case {
    Vec3 at;
    float upwards;
    Vec3 expected;  // velocity after an impulse of power 10, radius 5, mass 1
  };
  // Power times the share of the radius that is left: 10 * (1 - 0.6) = 4 at distance 3. In the
  // same way distance 1 gives 8.
  const float s3 = 10 * (1 - 3 / 5.0f);
  for (Case c : {Case{{3, 0, 0}, 0, {s3, 0, 0}}, Case{{0, 0, 1}, 0, {0, 0, 8}},
                 Case{{5, 0, 0}, 0, {0, 0, 0}},  // at the radius: nothing
                 Case{{6, 0, 0}, 0, {0, 0, 0}},
                 // 1 below the centre: direction (3, 1, 0), size from the real distance 3
                 Case{{3, 0, 0}, 1, Vec3(3, 1, 0) / std::sqrt(10.0f) * s3}}) {
    SCOPED_TRACE(c.at.x + c.upwards);
    GameObject& o = Box("Body", c.at, {0.2f, 0.2f, 0.2f});
    Rigidbody& rb = Floating(*this, o);
    // With a modifier of 1 the push points away from (0, -1, 0), but its size still follows the
    // distance to the real centre. The last case therefore gives 4 along (3, 1, 0), about (3.79,
    // 1.26, 0). The distance runs to the body's centre, not to its nearest face.
    rb.AddExplosionForce(10, {0, 0, 0}, 5, c.upwards, ForceMode::Impulse);
    EXPECT_NEAR(rb.velocity().x, c.expected.x, 1e-4);
    EXPECT_NEAR(rb.velocity().y, c.expected.y, 1e-4);
    EXPECT_NEAR(rb.velocity().z, c.expected.z, 1e-4);
    Destroy(o);
    eng.Step(0);
  }
}

TEST_F(RigidbodyTest, DragGravityOffAndKinematicBodies) {
  GameObject& a = Box("Dragged", {0, 10, 0}, {1, 1, 1});
  Rigidbody& rb = a.AddComponent<Rigidbody>();
  rb.useGravity = false;
  rb.drag = 5;
  rb.SetVelocity({10, 0, 0});
  eng.Step(kDt);
  // Drag takes a linear share per step: 10 * (1 - 5 * 0.02) = 9. An exponential decay would give
  // about 9.05 and fail.
  EXPECT_NEAR(rb.velocity().x, 10 * (1 - 5 * kDt), 1e-3);
  EXPECT_NEAR(a.transform().position().y, 10, 1e-5);

  GameObject& k = Box("Lift", {5, 0, 0}, {1, 1, 1});
  Rigidbody& kin = k.AddComponent<Rigidbody>();
  kin.isKinematic = true;
  // A kinematic body is moved through its transform; after the next step its top is at 3 + 0.5 =
  // 3.5 for queries.
  k.transform().SetPosition({5, 3, 0});
  eng.Step(kDt);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({5, 10, 0}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.point.y, 3.5f, 1e-3);  // follows its transform, gravity aside
  EXPECT_EQ(hit.rigidbody.Get(), &kin);
}

TEST_F(RigidbodyTest, BodiesRestOnTheGroundUnlessTheirLayersIgnoreIt) {
  GameObject& g = Ground();
  // Set before the first step, while the ground's shape is not yet built, so the shape starts out
  // on this layer.
  g.SetLayer(11);
  GameObject& crate = Box("Crate", {0, 2, 0}, {1, 1, 1}, 10);
  crate.AddComponent<Rigidbody>();
  GameObject& ghost = Box("Ghost", {3, 2, 0}, {1, 1, 1}, 12);
  ghost.AddComponent<Rigidbody>();
  world.IgnoreLayerCollision(12, 11);
  // Two seconds. The crate has 1.5 m to fall and comes to rest with its centre half its height
  // above the ground, while the ghost drops through.
  eng.RunFrames(100, 50);
  EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f);
  EXPECT_LT(ghost.transform().position().y, -5);
}

TEST_F(RigidbodyTest, BodyIdsGoStaleWhenTheBodyLeaves) {
  GameObject& o = Box("Crate", {0, 0, 0}, {1, 1, 1});
  // Asking for the id gives a valid one without a step, so the test holds the id of the static
  // body before it is replaced.
  const BodyId staticId = o.GetComponent<Collider>()->bodyId();
  ASSERT_TRUE(staticId);
  Rigidbody& rb = o.AddComponent<Rigidbody>();  // the box becomes part of the body
  // A collider taken into a rigid body has no body of its own. Code that kept the old id must find
  // it stale instead of reaching whatever now sits in the slot.
  EXPECT_FALSE(o.GetComponent<Collider>()->bodyId());
  EXPECT_EQ(o.GetComponent<Collider>()->attachedRigidbody(), &rb);
  EXPECT_EQ(world.bodyCount(), 1u);
  EXPECT_EQ(rb.bodyId().index, staticId.index);  // the freed slot, a newer generation
  EXPECT_NE(rb.bodyId(), staticId);
  Box("Other", {0, 5, 0}, {1, 1, 1});
  // Of the two bodies now in the world one leaves with its object and comes back when the object
  // is active again.
  o.SetActive(false);
  EXPECT_EQ(world.bodyCount(), 1u);
  o.SetActive(true);
  EXPECT_EQ(world.bodyCount(), 2u);
  Destroy(o);
  // The count is taken after a step, once the destroyed object has left the scene.
  eng.Step(kDt);
  EXPECT_EQ(world.bodyCount(), 1u);
}

TEST_F(RigidbodyTest, SceneDataNamesEveryComponentWithItsFields) {
  data::ComponentRegistry registry;
  RegisterPhysicsComponents(registry);
  const auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "World", "components": [{"type": "PhysicsSettings", "fields": {
       "gravity": [0, -20, 0], "fixedDeltaTime": 0.01, "ignoreLayerCollisions": [[3, 4]]}}]},
    {"name": "Crate", "layer": 3, "transform": {"position": [0, 5, 0]}, "components": [
       {"type": "BoxCollider", "fields": {"size": [1, 2, 1], "center": [0, 1, 0]}},
       {"type": "Rigidbody", "fields": {"mass": 3, "drag": 0.5, "angularDrag": 1, "useGravity": false,
                                         "isKinematic": false, "velocity": [1, 0, 0]}}]},
    {"name": "Player", "components": [{"type": "CharacterController", "fields": {
       "height": 1.8, "radius": 0.4, "center": [0, 0.9, 0], "slopeLimit": 50, "stepOffset": 0.4, "skinWidth": 0.05}}]},
    {"name": "Shapes", "components": [
       {"type": "SphereCollider", "fields": {"radius": 2, "isTrigger": true}},
       {"type": "CapsuleCollider", "fields": {"radius": 0.3, "height": 3, "direction": 2}},
       {"type": "MeshCollider", "fields": {"vertices": [[0,0,0],[1,0,0],[0,0,1]], "triangles": [0, 2, 1]}}]}
  ]})");
  // Declared outside the block, because the errors are read after the scope has ended and the
  // components have woken with their fields set.
  data::SceneBuildResult result;
  {
    auto scope = eng.scene().DeferLifecycle();
    result = data::BuildScene(eng.scene(), doc, "physics", registry);
  }
  ASSERT_TRUE(result.ok()) << (result.errors.empty() ? "" : result.errors[0]);
  // These settings belong to the world and the engine, though a component in the data carries
  // them. It applies them when it wakes.
  EXPECT_EQ(world.gravity(), Vec3(0, -20, 0));
  EXPECT_FLOAT_EQ(eng.fixedDeltaTime(), 0.01f);
  EXPECT_TRUE(world.GetIgnoreLayerCollision(4, 3));
  auto* rb = eng.scene().Find("Crate")->GetComponent<Rigidbody>();
  EXPECT_EQ(rb->mass, 3);
  EXPECT_FALSE(rb->useGravity);
  // No step has run yet, so the velocity is exactly the one in the data, with no drag taken off.
  EXPECT_EQ(rb->velocity(), Vec3(1, 0, 0));
  auto* cc = eng.scene().Find("Player")->GetComponent<CharacterController>();
  EXPECT_FLOAT_EQ(cc->height, 1.8f);
  EXPECT_FLOAT_EQ(cc->stepOffset, 0.4f);
  EXPECT_EQ(cc->center, Vec3(0, 0.9f, 0));
  EXPECT_TRUE(eng.scene().Find("Shapes")->GetComponent<SphereCollider>()->isTrigger);
  EXPECT_EQ(eng.scene().Find("Shapes")->GetComponent<CapsuleCollider>()->direction, 2);
  // Crate (one compound body), player, sphere, capsule, mesh.
  EXPECT_EQ(world.bodyCount(), 5u);
  RaycastHit hit;
  // The mask leaves just the crate's layer. Its top is the object's 5 plus the centre offset 1
  // plus half the height 1, which makes 7.
  ASSERT_TRUE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, hit, 100, layers::Bit(3)));
  EXPECT_NEAR(hit.point.y, 7, 1e-3);  // the centre offset lifts the box
  EXPECT_EQ(hit.rigidbody.Get(), rb);
}

}  // namespace
}  // namespace engine::testing
