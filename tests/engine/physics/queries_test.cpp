/*
 * Places boxes at known distances from the origin and checks what ray casts, sphere overlaps and
 * sphere casts report. Queries run without a step in between, because shapes not yet built are
 * built when a query comes. Expected distances follow from the box faces, the centre minus half
 * the size. The calls go through the world itself or through the static Physics functions, which
 * reach the same scene.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

using QueriesTest = PhysicsFixture;

TEST_F(QueriesTest, RayCastTakesTheNearestHitOnTheMaskedLayers) {
  GameObject& near = Box("Near", {0, 0, 5}, {2, 2, 2}, 8);
  near.SetTag("Crate");
  Box("Far", {0, 0, 10}, {2, 2, 2}, 9);
  struct Case {
    LayerMask mask;
    const char* name;
    float distance;
  };
  // A null name stands for a miss. The distances are those of the near faces: 5 - 1 = 4 and 10 - 1
  // = 9.
  for (Case c : {Case{layers::kAll, "Near", 4}, Case{layers::Bit(9), "Far", 9}, Case{layers::Bit(7), nullptr, 0}}) {
    SCOPED_TRACE(c.mask);
    RaycastHit hit;
    // The distance is still in world units: a direction of length 2 gives 4 for the near box and
    // not 2.
    const bool got = world.Raycast({0, 0, 0}, {0, 0, 2}, 100, c.mask, &hit);  // direction need not be unit
    ASSERT_EQ(got, c.name != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.gameObject()->name(), c.name);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3);
    EXPECT_NEAR(hit.point.z, c.distance, 1e-3);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4);
    EXPECT_EQ(hit.collider.Get(), hit.gameObject()->GetComponent<Collider>());
    // A collider without a body is reported with a null rigidbody, so callers must check before
    // they push what was hit.
    EXPECT_EQ(hit.rigidbody.Get(), nullptr);
  }
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.tag(), "Crate");
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, 3.9f));  // too short
}

TEST_F(QueriesTest, RayFromInsideAColliderDoesNotHitIt) {
  // The ray starts at the centre of this box, so a character can cast from within its own collider
  // without hitting itself.
  Box("Room", {0, 0, 0}, {2, 2, 2});
  Box("Wall", {0, 0, 5}, {2, 2, 2});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "Wall");
}

TEST_F(QueriesTest, RayCastAllListsEveryColliderNearestFirst) {
  // Created out of order, so the sorted result cannot come from the order of creation.
  Box("C", {0, 0, 9}, {1, 1, 1}, 3);
  Box("A", {0, 0, 3}, {1, 1, 1}, 3);
  Box("B", {0, 0, 6}, {1, 1, 1}, 4);
  auto names = [](const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (auto& h : hits) out.push_back(h.gameObject()->name());
    return out;
  };
  EXPECT_EQ(names(Physics::RaycastAll({0, 0, 0}, {0, 0, 1})), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names(Physics::RaycastAll({0, 0, 0}, {0, 0, 1}, 100, layers::Bit(3))),
            (std::vector<std::string>{"A", "C"}));
  // The front faces are at 2.5, 5.5 and 8.5, so a length of 7 ends before C.
  EXPECT_EQ(names(Physics::RaycastAll({0, 0, 0}, {0, 0, 1}, 7)), (std::vector<std::string>{"A", "B"}));
}

TEST_F(QueriesTest, DefaultMaskSkipsIgnoreRaycastAndTriggersFollowTheSetting) {
  Box("Hidden", {0, 0, 3}, {1, 1, 1}, layers::kIgnoreRaycast);
  GameObject& zone = Box("Zone", {0, 0, 6}, {1, 1, 1});
  zone.GetComponent<BoxCollider>()->isTrigger = true;
  // The flag is changed on a collider that is already in the scene, and Refresh follows the
  // change.
  zone.GetComponent<BoxCollider>()->Refresh();
  RaycastHit hit;
  // Hidden is nearer, but a cast without a mask leaves its layer out. The trigger counts while
  // queriesHitTriggers is on.
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "Zone");
  world.queriesHitTriggers = false;
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
  // A mask given by the caller is taken as it is, so the ignored layer is hit here. The trigger
  // setting still holds beside it.
  EXPECT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, layers::kAll));
  EXPECT_EQ(hit.gameObject()->name(), "Hidden");
}

TEST_F(QueriesTest, RayHitsRigidBodiesTriangleMeshesAndReportsTheBody) {
  GameObject& crate = Box("Crate", {0, 0, 5}, {1, 1, 1});
  Rigidbody& rb = crate.AddComponent<Rigidbody>();
  rb.useGravity = false;
  GameObject& floor = eng.scene().CreateObject("Floor");
  // The mesh data has to be in place before the collider wakes, hence the deferred helper.
  auto& mesh = Deferred<MeshCollider>(floor, [](MeshCollider& m) {
    m.vertices = {{-5, -2, -5}, {5, -2, -5}, {5, -2, 5}, {-5, -2, 5}};
    // The order of the corners sets the side that can be hit. For the first triangle the edges
    // (10, 0, 10) and (10, 0, 0) have the cross product (0, 100, 0), which points up; swapping two
    // corners would turn the floor over.
    m.triangles = {0, 2, 1, 0, 3, 2};  // facing up
  });
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.rigidbody.Get(), &rb);
  ASSERT_TRUE(Physics::Raycast({1, 0, 1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider.Get(), &mesh);
  EXPECT_NEAR(hit.distance, 2, 1e-3);
  EXPECT_NEAR(hit.normal.y, 1, 1e-4);
  EXPECT_FALSE(Physics::Raycast({1, -4, 1}, {0, 1, 0}, 10, layers::kAll));  // the back face
}

TEST_F(QueriesTest, SphereOverlapFindsTouchingCollidersOnTheMask) {
  Box("Touching", {2, 0, 0}, {1, 1, 1}, 1);  // face at x = 1.5
  Box("Inside", {0, 0, 0}, {0.2f, 0.2f, 0.2f}, 2);
  Box("Outside", {0, 0, 3}, {1, 1, 1}, 1);  // face at z = 2.5
  GameObject& ball = eng.scene().CreateObject("Ball");
  // Centre 2.2 away with radius 0.5, so its nearest point is at 1.7: outside a query of 1.6 and
  // inside one of 1.8.
  ball.AddComponent<SphereCollider>().radius = 0.5f;
  ball.transform().SetPosition({0, 0, -2.2f});  // before the body is built: no step needed
  auto names = [](std::vector<Collider*> cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->gameObject().name());
    // Sorted because the test does not rely on the order in which an overlap lists its hits.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 1.6f)), (std::vector<std::string>{"Inside", "Touching"}));
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 1.6f, layers::Bit(1))), (std::vector<std::string>{"Touching"}));
  // The face at 1.5 is out of reach at 1.4, although the small box around the centre is still
  // found.
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 1.4f)), (std::vector<std::string>{"Inside"}));
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 1.8f)), (std::vector<std::string>{"Ball", "Inside", "Touching"}));
}

TEST_F(QueriesTest, SphereCastStopsWhereTheSphereFirstTouches) {
  Box("Wall", {0, 0, 5}, {4, 4, 1});           // face at z = 4.5
  Box("Post", {1.2f, 0, 2}, {0.2f, 4, 0.2f});  // a ray misses it, a 0.5 sphere touches it
  RaycastHit hit;
  // The near side of the post is at x = 1.1, so a sphere of 0.3 passes it and one of 1.2 does not.
  ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 0.3f, {0, 0, 1}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "Wall");
  // Distance is how far the centre travels, 4.5 - 0.3 = 4.2, while the hit point lies on the wall
  // at 4.5.
  EXPECT_NEAR(hit.distance, 4.2f, 0.02f);
  EXPECT_NEAR(hit.point.z, 4.5f, 0.02f);
  ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 1.2f, {0, 0, 1}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "Post");
  // The limit is on the centre's travel as well: 4.0 ends before the 4.2 needed to touch.
  EXPECT_FALSE(Physics::SphereCast({0, 0, 0}, 0.3f, {0, 0, 1}, hit, 4.0f));
}

}  // namespace
}  // namespace engine::testing
