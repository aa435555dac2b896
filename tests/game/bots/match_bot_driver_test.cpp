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

/// The practice range with its own timetable switched off, a target tagged
/// "Enemy" and a hard bot driving the range's player.
struct RangeWithBot {
  engine::Engine eng;
  engine::data::SceneBuildResult result;
  engine::GameObject* target = nullptr;
  MatchBotDriver* driver = nullptr;

  RangeWithBot(const std::string& dir, engine::Vec3 targetAt) : eng({.dataPath = testing::TempDir() + dir}) {
    RegisterGameTypes();
    engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
    eng.RegisterScene("range", [&](engine::Scene& s) { result = library.Build(s, "range"); });
    eng.LoadScene("range");
    for (const auto& e : result.errors) ADD_FAILURE() << e;
    engine::Scene& s = eng.scene();
    if (engine::GameObject* d = s.Find("Driver")) d->SetActive(false);
    target = &s.CreateObject("Target");
    target->SetTag("Enemy");
    target->transform().SetPosition(targetAt);
    target->AddComponent<engine::BoxCollider>().size = {0.8f, 1.8f, 0.5f};
    engine::GameObject& bot = s.CreateObject("Bot");
    bot.SetActive(false);
    driver = &bot.AddComponent<MatchBotDriver>();
    driver->controls = engine::GameObjectHandle(s.Find("Canvas/TouchControls"));
    driver->player = engine::GameObjectHandle(s.Find("Player"));
    driver->level = "hard";
  }
  void Go() { driver->gameObject().SetActive(true); }
};

TEST(MatchBotDriver, TurnsToATargetAndHitsItThroughTheTouchControls) {
  RangeWithBot r("ferrox-bot-driver", {-5, 0.9f, 8});
  auto& counter = r.target->AddComponent<DamageCounter>();
  engine::GameObject* player = r.eng.scene().Find("Player");
  ASSERT_NE(player, nullptr);
  const engine::Vec3 facingBefore = player->transform().forward();
  r.Go();

  int frames = 0;
  for (; frames < 60 * 12 && counter.hits == 0; ++frames) r.eng.Step(1.0f / 60);
  RecordProperty("frames", frames);
  RecordProperty("shots", r.driver->shots);
  EXPECT_GT(r.driver->shots, 0);
  EXPECT_GT(counter.hits, 0) << "shots fired: " << r.driver->shots;
  const engine::Vec3 facing = player->transform().forward();
  EXPECT_LT(facing.x, facingBefore.x - 0.3f) << "turned left, towards the target";
}

TEST(MatchBotDriver, ATargetBehindAWallIsNotSeen) {
  RangeWithBot r("ferrox-bot-driver-wall", {0, 0.9f, 8});
  engine::GameObject& wall = r.eng.scene().CreateObject("Wall");
  wall.transform().SetPosition({0, 1.5f, 4});
  wall.AddComponent<engine::BoxCollider>().size = {4, 3, 0.3f};
  r.Go();
  r.eng.RunFor(3, 60);
  EXPECT_EQ(r.driver->shots, 0);
}

}  // namespace
}  // namespace ferrox::game
