// Navigation meshes built from real scene colliders: paths go around walls,
// up a ladder to a platform nothing else reaches, and stop short of a place
// no walk reaches.
#include "client/nav/nav_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "client/combat/neighbours.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::nav {
namespace {

using engine::Vec3;

class NavMeshTest : public ::testing::Test {
 protected:
  // The position is the centre of the box and the size its full extent, so a box 3 m high centred
  // at y 1.5 stands on y 0.
  engine::GameObject& Box(const std::string& name, Vec3 position, Vec3 size, bool trigger = false) {
    engine::GameObject& o = eng.scene().CreateObject(name);
    o.transform().SetPosition(position);
    auto& b = o.AddComponent<engine::BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    return o;
  }
  // The top face lies at y 0 and spans -10 to 10 in x and z, so the tests can give ground points
  // with y 0.
  void Floor() { Box("Ground", {0, -0.5f, 0}, {20, 1, 20}); }
  // A failed build is recorded here with its error text but does not stop the test; callers assert
  // on the returned pointer before they use it.
  std::unique_ptr<NavMesh> Build() {
    std::string error;
    auto mesh = NavMesh::Build(NavGeometry::FromScene(eng.scene()), {}, &error);
    EXPECT_TRUE(mesh) << error;
    return mesh;
  }
  // Sums the straight legs between corners; a path with no corner or a single one has length 0.
  static float Length(const NavPath& p) {
    float n = 0;
    for (std::size_t i = 1; i < p.corners.size(); ++i) n += glm::length(p.corners[i] - p.corners[i - 1]);
    return n;
  }

  engine::Engine eng;
};

TEST_F(NavMeshTest, APathGoesAroundAWallThroughItsGap) {
  Floor();
  Box("Wall", {-2, 1.5f, 0}, {16, 3, 1});  // x from -10 to 6: the gap is x 6 to 10
  auto mesh = Build();
  ASSERT_TRUE(mesh);
  const NavPath p = mesh->FindPath({0, 0, -5}, {0, 0, 5});
  ASSERT_TRUE(p.complete);
  ASSERT_GE(p.corners.size(), 3u);
  EXPECT_NEAR(p.corners.front().z, -5, 0.3f);
  EXPECT_NEAR(p.corners.back().z, 5, 0.3f);
  // From x 0, z -5 to the wall's near corner at x 6, z -0.5 is hypot(6, 4.5) = 7.5 m, and the far
  // side mirrors it, so any way round is longer than 15 m.
  EXPECT_GT(Length(p), 2 * std::hypot(6.0f, 4.5f)) << "the detour by the gap (straight: 10 m)";
  // Where the path crosses the wall's line it is in the gap, clear of the wall's end.
  for (std::size_t i = 1; i < p.corners.size(); ++i) {
    const Vec3 a = p.corners[i - 1], b = p.corners[i];
    // Legs that stay on one side of z 0 don't cross the wall's line. Past this check the two z
    // values differ, so the division below cannot be by zero.
    if ((a.z < 0) == (b.z < 0)) continue;
    // Interpolates x at z 0: a leg from (6.4, -1) to (6.8, 1) in x and z crosses at 6.4 + 0.4 * 1
    // / 2 = 6.6.
    const float x = a.x + (b.x - a.x) * (0 - a.z) / (b.z - a.z);
    // The path is for the agent's centre, so it must keep the agent's radius away from the wall's
    // end at x 6; 0.25 m is the tolerance.
    EXPECT_GE(x, 6 + mesh->settings().agentRadius - 0.25f);
  }
}

TEST_F(NavMeshTest, ALadderLeadsUpToAPlatformNothingElseReaches) {
  Floor();
  Box("Platform", {0, 1.5f, 5}, {4, 3, 4});  // top at 3 m, sheer sides
  // Spans z 2.4 to 3.0, ending at the platform's face, and y -0.1 to 3.3, so it reaches from below
  // the floor to just above the top. As a trigger it is no wall itself.
  engine::GameObject& ladder = Box("Ladder", {0, 1.6f, 2.7f}, {1, 3.4f, 0.6f}, true);
  ladder.AddComponent<combat::LadderVolume>();
  auto mesh = Build();
  ASSERT_TRUE(mesh);
  const NavPath p = mesh->FindPath({0, 0, -6}, {0, 3, 5.5f});
  ASSERT_TRUE(p.complete);
  EXPECT_NEAR(p.corners.back().y, 3, 0.3f);
  bool foot = false, top = false;
  for (const Vec3& c : p.corners) {
    // Height is dropped from the distance, so both checks measure how far a corner is from the
    // ladder on the ground plan; y alone tells the foot from the top.
    foot = foot || (c.y < 0.3f && glm::length(Vec3(c.x, 0, c.z) - Vec3(0, 0, 2.7f)) < 1.8f);
    top = top || (c.y > 2.7f && glm::length(Vec3(c.x, 0, c.z) - Vec3(0, 0, 2.7f)) < 1.8f);
  }
  EXPECT_TRUE(foot && top) << "the path climbs at the ladder";
  // And back down.
  EXPECT_TRUE(mesh->FindPath({0, 3, 5.5f}, {0, 0, -6}).complete);
}

TEST_F(NavMeshTest, APlaceNoWalkReachesGivesAPathToTheNearestPointOnly) {
  Floor();
  Box("Platform", {0, 1.5f, 5}, {4, 3, 4});
  auto mesh = Build();
  ASSERT_TRUE(mesh);
  // The same platform without a ladder: the goal is on its top, but the path has to end on the
  // ground beside it, which the low last corner shows.
  const NavPath p = mesh->FindPath({0, 0, -6}, {0, 3, 5});
  EXPECT_FALSE(p.complete);
  ASSERT_FALSE(p.corners.empty());
  EXPECT_LT(p.corners.back().y, 0.5f);
  // Off the mesh entirely: nothing.
  EXPECT_TRUE(mesh->FindPath({0, 0, -6}, {40, 0, 40}).corners.empty());
}

TEST_F(NavMeshTest, OnlySolidStandingCollidersAreFloorsAndWalls) {
  struct Case {
    const char* what;
    // Changes the finished wall before the geometry is read from the scene.
    std::function<void(engine::GameObject&)> make;
    bool blocks;
  };
  const Case cases[] = {
      {"a plain box", [](engine::GameObject&) {}, true},
      {"a trigger", [](engine::GameObject& o) { o.GetComponent<engine::BoxCollider>()->isTrigger = true; }, false},
      {"a moving body", [](engine::GameObject& o) { o.AddComponent<engine::Rigidbody>(); }, false},
      {"a kinematic body", [](engine::GameObject& o) { o.AddComponent<engine::Rigidbody>().isKinematic = true; }, true},
      {"switched off", [](engine::GameObject& o) { o.SetActive(false); }, false},
  };
  for (const auto& c : cases) {
    // A fresh engine for each case keeps one case's wall out of the next case's mesh.
    engine::Engine e;
    engine::GameObject& ground = e.scene().CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<engine::BoxCollider>().size = {20, 1, 20};
    engine::GameObject& wall = e.scene().CreateObject("Wall");
    wall.transform().SetPosition({0, 1.5f, 0});
    wall.AddComponent<engine::BoxCollider>().size = {20, 3, 1};  // closes the floor in two
    c.make(wall);
    auto mesh = NavMesh::Build(NavGeometry::FromScene(e.scene()));
    ASSERT_TRUE(mesh) << c.what;
    // The wall covers the floor's whole width, x -10 to 10, so a wall that counts leaves the far
    // side out of reach and the path incomplete.
    EXPECT_EQ(!mesh->FindPath({0, 0, -5}, {0, 0, 5}).complete, c.blocks) << c.what;
  }
}

TEST_F(NavMeshTest, NoGeometryNoMesh) {
  std::string error;
  // With nothing to build from, the result is null and the reason goes into the error text.
  EXPECT_FALSE(NavMesh::Build(NavGeometry{}, {}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ferrox::nav
