// A bot on the practice range, through the touch controls only: it finds a
// target off to its side, turns to it with the look area, fires with the
// fire button, and its shots hit (the target hears "Damage").
#include "game/bots/match_bot_driver.h"

#include <gtest/gtest.h>

#include "engine/data/scene_library.h"
#include "engine/physics/collider.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"

namespace ferrox::game {
namespace {

class DamageCounter : public engine::Cloneable<DamageCounter, engine::Behaviour> {
 public:
  int hits = 0;
  void Awake() override {
    RegisterMessage("Damage", [this](const engine::ParamArr&) { ++hits; });
  }
};

TEST(MatchBotDriver, TurnsToATargetAndHitsItThroughTheTouchControls) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = testing::TempDir() + "ferrox-bot-driver"});
  engine::data::SceneBuildResult result;
  eng.RegisterScene("range", [&](engine::Scene& s) { result = library.Build(s, "range"); });
  eng.LoadScene("range");
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  engine::Scene& s = eng.scene();
  ASSERT_NE(s.Find("Driver"), nullptr);
  s.Find("Driver")->SetActive(false);  // the range's own timetable stays out of it

  engine::GameObject& target = s.CreateObject("Target");
  target.SetTag("Enemy");
  target.transform().SetPosition({-5, 0.9f, 8});
  target.AddComponent<engine::BoxCollider>().size = {0.8f, 1.8f, 0.5f};
  auto& counter = target.AddComponent<DamageCounter>();

  engine::GameObject* player = s.Find("Player");
  ASSERT_NE(player, nullptr);
  const engine::Vec3 facingBefore = player->transform().forward();
  engine::GameObject& bot = s.CreateObject("Bot");
  bot.SetActive(false);
  auto& driver = bot.AddComponent<MatchBotDriver>();
  driver.controls = engine::GameObjectHandle(s.Find("Canvas/TouchControls"));
  driver.player = engine::GameObjectHandle(player);
  driver.level = "hard";
  bot.SetActive(true);

  int frames = 0;
  for (; frames < 60 * 12 && counter.hits == 0; ++frames) eng.Step(1.0f / 60);
  RecordProperty("frames", frames);
  RecordProperty("shots", driver.shots);
  EXPECT_GT(driver.shots, 0);
  EXPECT_GT(counter.hits, 0) << "shots fired: " << driver.shots;
  const engine::Vec3 facing = player->transform().forward();
  EXPECT_LT(facing.x, facingBefore.x - 0.3f) << "turned left, towards the target";
}

TEST(MatchBotDriver, ATargetBehindAWallIsNotSeen) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = testing::TempDir() + "ferrox-bot-driver-wall"});
  engine::data::SceneBuildResult result;
  eng.RegisterScene("range", [&](engine::Scene& s) { result = library.Build(s, "range"); });
  eng.LoadScene("range");
  engine::Scene& s = eng.scene();
  s.Find("Driver")->SetActive(false);
  engine::GameObject& target = s.CreateObject("Target");
  target.SetTag("Enemy");
  target.transform().SetPosition({0, 0.9f, 8});
  target.AddComponent<engine::BoxCollider>().size = {0.8f, 1.8f, 0.5f};
  engine::GameObject& wall = s.CreateObject("Wall");
  wall.transform().SetPosition({0, 1.5f, 4});
  wall.AddComponent<engine::BoxCollider>().size = {4, 3, 0.3f};
  engine::GameObject& bot = s.CreateObject("Bot");
  bot.SetActive(false);
  auto& driver = bot.AddComponent<MatchBotDriver>();
  driver.controls = engine::GameObjectHandle(s.Find("Canvas/TouchControls"));
  driver.player = engine::GameObjectHandle(s.Find("Player"));
  driver.level = "hard";
  bot.SetActive(true);
  eng.RunFor(3, 60);
  EXPECT_EQ(driver.shots, 0);
}

}  // namespace
}  // namespace ferrox::game
