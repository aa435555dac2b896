// The match scene's navigation mesh: one side's base reaches the other's
// around the houses and walls, and the tower's platform is reached by its
// ladder.
#include <gtest/gtest.h>

#include "client/nav/nav_mesh.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game {
namespace {

// The route between the bases needs only walkable ground, while the route up also needs the link
// that the ladder adds to the mesh.
TEST(NavMatchScene, BasesReachEachOtherAndTheLadderReachesThePlatform) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(FERROX_SOURCE_DIR "/game/scenes");
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-nav-match").string()});
  engine::data::SceneBuildResult result;
  // The lambda holds library and result by reference, so both must outlive the load. The errors
  // are read straight after LoadScene, which has to have run the build by then.
  eng.RegisterScene("match", [&](engine::Scene& s) { result = library.Build(s, "match"); });
  eng.LoadScene("match");
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  std::string error;
  auto mesh = nav::NavMesh::Build(nav::NavGeometry::FromScene(eng.scene()), {}, &error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_FALSE(nav::NavGeometry::FromScene(eng.scene()).links().empty()) << "the tower's ladder";

  engine::GameObject* german = eng.scene().Find("SpawnPoints/German/German1");
  engine::GameObject* american = eng.scene().Find("SpawnPoints/American/American1");
  ASSERT_TRUE(german && american);
  const nav::NavPath across = mesh->FindPath(german->transform().position(), american->transform().position());
  EXPECT_TRUE(across.complete);

  engine::GameObject* platform = eng.scene().Find("Tower/Platform");
  ASSERT_NE(platform, nullptr);
  // The goal lies 0.15 above the platform's origin, to ask for a point on top of it.
  const engine::Vec3 top = platform->transform().position() + engine::Vec3(0, 0.15f, 0);
  const nav::NavPath up = mesh->FindPath(german->transform().position(), top);
  ASSERT_TRUE(up.complete);
  // A path could end on the ground beneath the tower, so the height of its last corner is checked
  // too.
  EXPECT_NEAR(up.corners.back().y, top.y, 0.3f);
}

}  // namespace
}  // namespace ferrox::game
