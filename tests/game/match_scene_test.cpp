// The match scene's map as the game loads it: spawn points a player can
// stand on, pools that can serve a full room, both sides' templates, a
// ladder that reaches the tower's platform, barrels and pick-ups.
#include <gtest/gtest.h>

#include <string>

#include "client/session/role_managers.h"
#include "client/spawn/side_choice.h"
#include "engine/data/scene_library.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "roomnet/network_view.h"

namespace ferrox::game {
namespace {

std::size_t Views(const engine::GameObject& o) { return o.GetComponentsInChildren<roomnet::NetworkView>(true).size(); }

TEST(MatchScene, ItsMapServesThirtyPlayers) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = testing::TempDir() + "ferrox-match-scene"});
  engine::data::SceneBuildResult result;
  eng.RegisterScene("match", [&](engine::Scene& s) { result = library.Build(s, "match"); });
  eng.LoadScene("match");
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  for (const auto& w : result.warnings) ADD_FAILURE() << w;
  eng.Step(0.02f);
  engine::Scene& scene = eng.scene();

  for (spawn::Side side : {spawn::Side::German, spawn::Side::American}) {
    const char* name = spawn::SideName(side);
    const auto points = spawn::SpawnPointsOf(scene, side);
    EXPECT_EQ(points.size(), std::size_t(spawn::kMaxPerSide)) << name;
    for (engine::GameObject* p : points) {
      const engine::Vec3 at = p->transform().position();
      // Room for the capsule (radius 0.4, 2 m) and ground under its feet.
      EXPECT_TRUE(engine::Physics::OverlapSphere(at + engine::Vec3(0, 1, 0), 0.5f).empty()) << p->Path();
      EXPECT_TRUE(engine::Physics::OverlapSphere(at + engine::Vec3(0, 1.6f, 0), 0.5f).empty()) << p->Path();
      EXPECT_TRUE(engine::Physics::Raycast(at + engine::Vec3(0, 0.5f, 0), engine::Vec3(0, -1, 0), 1.0f)) << p->Path();
      for (engine::GameObject* q : points)
        if (q != p) EXPECT_GT(glm::distance(at, q->transform().position()), 2.0f) << p->Path() << " " << q->Path();
    }
    engine::GameObject* tmpl = spawn::RoleTemplateOf(scene, side);
    ASSERT_NE(tmpl, nullptr) << name;
    EXPECT_GT(Views(*tmpl), 0u);
    const std::vector<engine::GameObjectHandle>& free = side == spawn::Side::German
                                                            ? session::GermanRoleManager::For(scene)->roleListPool
                                                            : session::AmmeriaRoleManager::For(scene)->roleListPool;
    EXPECT_EQ(free.size(), 15u) << name;
    for (const auto& h : free) EXPECT_EQ(Views(*h.Get()), Views(*tmpl)) << name << " pool object";
  }

  // The ladder's volume reaches the tower's platform.
  engine::GameObject* ladder = scene.Find("Tower/Ladder");
  engine::GameObject* platform = scene.Find("Tower/Platform");
  ASSERT_NE(ladder, nullptr);
  ASSERT_NE(platform, nullptr);
  auto* volume = ladder->GetComponent<engine::BoxCollider>();
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->isTrigger);
  EXPECT_GE(ladder->transform().position().y + volume->size.y / 2, platform->transform().position().y);
  EXPECT_LE(ladder->transform().position().y - volume->size.y / 2, 0.1f);

  EXPECT_GE(scene.FindGameObjectsWithTag("ExplosiveBarrel").size(), 4u);
  EXPECT_GE(scene.FindGameObjectsWithTag("AmmoPickup").size(), 4u);
}

}  // namespace
}  // namespace ferrox::game
