// A bot on the practice range, through the touch controls only: it finds a
// target off to its side, turns to it with the look area, fires with the
// fire button, and its shots hit (the target hears "Damage").
#include "game/bots/match_bot_driver.h"

#include <gtest/gtest.h>

#include "client/combat/ammo_pickup.h"
#include "client/combat/explosives.h"
#include "client/combat/playercontroller.h"
#include "client/combat/weaponinventory.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/data/scene_library.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/event_trigger_listener.h"
#include "game/bots/talk_bot.h"
#include "game/game_types.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game {
namespace {

class DamageCounter : public engine::Cloneable<DamageCounter, engine::Behaviour> {
 public:
  int hits = 0;
  void Awake() override {
    RegisterMessage("Damage", [this](const engine::ParamArr&) { ++hits; });
  }
};

/// Presses and releases that reach a button.
struct Presses {
  int downs = 0, ups = 0;
  explicit Presses(engine::GameObject& button) {
    auto& l = engine::EventTriggerListener::Get(button);
    l.onDown = [this](engine::GameObject&, engine::PointerEventData&) { ++downs; };
    l.onUp = [this](engine::GameObject&, engine::PointerEventData&) { ++ups; };
  }
};

/// The practice range with its own timetable switched off, a target tagged
/// "Enemy" and a hard bot driving the range's player.
struct RangeWithBot {
  engine::Engine eng;
  engine::data::SceneBuildResult result;
  engine::GameObject* target = nullptr;
  MatchBotDriver* driver = nullptr;

  RangeWithBot(const std::string& dir, engine::Vec3 targetAt)
      : eng({.dataPath = ferrox::test::ScratchPath(dir).string()}) {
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
  engine::GameObject& Player() { return *eng.scene().Find("Player"); }
  engine::GameObject& Add(const std::string& name, const std::string& tag, engine::Vec3 at, engine::Vec3 size,
                          bool trigger = false) {
    engine::GameObject& o = eng.scene().CreateObject(name);
    o.SetTag(tag);
    o.transform().SetPosition(at);
    auto& box = o.AddComponent<engine::BoxCollider>();
    box.size = size;
    box.isTrigger = trigger;
    return o;
  }
  /// Steps until `done` or `seconds` of game time; whether it came true.
  template <class F>
  bool RunUntil(F done, float seconds) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      if (done()) return true;
      eng.Step(1.0f / 60);
    }
    return done();
  }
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
  EXPECT_EQ(r.driver->soundsHeard, 0) << "its own shots are no news";
  const engine::Vec3 facing = player->transform().forward();
  EXPECT_LT(facing.x, facingBefore.x - 0.3f) << "turned left, towards the target";
}

// A role spawned during play updates after the bot that drives it; the bot
// must still see each turn it asked for done before it asks again, or its
// view swings about the target and its shots go wide.
class MatchBotDriverOrder : public testing::TestWithParam<bool> {};

TEST_P(MatchBotDriverOrder, TheViewSettlesOnATargetWhicheverUpdatesFirst) {
  const bool bodyAfterBot = GetParam();
  RangeWithBot r(bodyAfterBot ? "ferrox-bot-driver-order-after" : "ferrox-bot-driver-order-before", {-10, 0.9f, 17});
  auto& counter = r.target->AddComponent<DamageCounter>();
  r.driver->level = "normal";
  engine::GameObject* body = &r.Player();
  if (bodyAfterBot) {
    body = &r.eng.scene().Instantiate(r.Player());
    r.Player().SetActive(false);
    r.driver->player = engine::GameObjectHandle(body);
  }
  r.Go();
  ASSERT_TRUE(r.RunUntil([&] { return r.driver->shots > 0; }, 6)) << "never fired";
  auto yaw = [&] { return AnglesTo(engine::Vec3(0), body->transform().forward()).x; };
  float last = yaw(), widest = 0;
  for (int i = 0; i < 60; ++i) {
    r.eng.Step(1.0f / 60);
    float step = std::abs(yaw() - last);
    if (step > 180) step = 360 - step;
    widest = std::max(widest, step);
    last = yaw();
  }
  EXPECT_LT(widest, 1.5f) << "degrees the view turned in one frame while on a still target";
  EXPECT_TRUE(r.RunUntil([&] { return counter.hits > 0; }, 10)) << "shots fired: " << r.driver->shots;
}

INSTANTIATE_TEST_SUITE_P(Order, MatchBotDriverOrder, testing::Bool(), [](const testing::TestParamInfo<bool>& i) {
  return i.param ? "BodyAfterBot" : "BodyBeforeBot";
});

TEST(MatchBotDriver, ATargetBehindAWallIsNotSeen) {
  RangeWithBot r("ferrox-bot-driver-wall", {0, 0.9f, 8});
  engine::GameObject& wall = r.eng.scene().CreateObject("Wall");
  wall.transform().SetPosition({0, 1.5f, 4});
  wall.AddComponent<engine::BoxCollider>().size = {4, 3, 0.3f};
  r.Go();
  r.eng.RunFor(3, 60);
  EXPECT_EQ(r.driver->shots, 0);
}

TEST(MatchBotDriver, AShotBehindItTurnsItAroundAndItGoesToLook) {
  RangeWithBot r("ferrox-bot-driver-hear", {40, 0.9f, -300});  // the target far out of the way
  r.target->SetActive(false);
  r.Go();
  r.eng.Step(1.0f / 60);
  engine::AudioSource::PlayClipAtPoint(engine::AudioClip::Make("step", 0.3f), {4, 0.1f, 1});
  r.eng.Step(1.0f / 60);
  EXPECT_EQ(r.driver->soundsHeard, 0) << "a footstep is not a shot";
  engine::AudioSource::PlayClipAtPoint(engine::AudioClip::Make("distantShot", 1), {0, 1, -15});
  r.eng.Step(1.0f / 60);
  EXPECT_EQ(r.driver->soundsHeard, 1);
  EXPECT_TRUE(r.RunUntil([&] { return r.Player().transform().forward().z < -0.8f; }, 3)) << "faces the shot";
  EXPECT_EQ(r.driver->goal(), BotGoal::Sound);
  EXPECT_TRUE(r.RunUntil([&] { return r.Player().transform().position().z < -5; }, 8)) << "walks there";
}

// Blasts are heard as shots are, but for those of its own grenades and
// rockets (run by this client, credited to it); a barrel's is news.
TEST(MatchBotDriver, ItHearsBlastsButNotThoseOfItsOwnThrows) {
  RangeWithBot r("ferrox-bot-driver-blast", {40, 0.9f, -300});
  r.target->SetActive(false);
  r.Go();
  r.eng.Step(1.0f / 60);
  auto blast = [&](bool thrown) {
    engine::GameObject& o = r.eng.scene().CreateObject(thrown ? "GrenadeBlast" : "BarrelBlast");
    o.transform().SetPosition({0, 1, -30});
    o.AddComponent<engine::AudioSource>();
    auto& force = o.AddComponent<ferrox::combat::explosionForce>();
    force.explodeSounds = {engine::AudioClip::Make("explosion1", 1), engine::AudioClip::Make("explosion2", 1)};
    force.creditOwner = thrown;
    r.eng.Step(1.0f / 60);  // it starts and goes off
    r.eng.Step(1.0f / 60);  // the bot listens
  };
  blast(true);
  EXPECT_EQ(r.driver->soundsHeard, 0) << "its own grenade";
  blast(false);
  EXPECT_EQ(r.driver->soundsHeard, 1) << "a barrel";
}

// Low on rounds, it walks to the box and takes it (every weapon with rounds
// gets more); the box is gone for a while and the bot goes about its business.
TEST(MatchBotDriver, LowOnRoundsItWalksToThePickUpAndTakesIt) {
  RangeWithBot r("ferrox-bot-driver-ammo", {40, 0.9f, -300});
  r.target->SetActive(false);
  auto& box = r.Add("Box", "AmmoPickup", {-6, 0.4f, -8}, {0.8f, 0.8f, 0.8f}, true).AddComponent<combat::AmmoPickup>();
  box.amount = 50;
  box.respawnSeconds = 5;
  r.Go();
  r.eng.Step(1.0f / 60);
  auto* inv = r.Player().GetComponent<combat::weaponinventory>();
  ASSERT_NE(inv, nullptr);
  inv->UpdateCurrentWeaponAmmo(1);
  const int held = inv->selectedweapon, other = (held + 1) % int(inv->weapons.size());
  const int otherBefore = inv->StoredAmmo(other);
  EXPECT_TRUE(r.RunUntil([&] { return !box.available(); }, 15))
      << "at " << r.Player().transform().position().x << ", " << r.Player().transform().position().z << " going for "
      << BotGoalName(r.driver->goal());
  EXPECT_EQ(inv->StoredAmmo(held), 51);
  if (otherBefore >= 0) { EXPECT_EQ(inv->StoredAmmo(other), otherBefore + 50); }
  r.eng.RunFor(0.5f, 60);
  EXPECT_NE(r.driver->goal(), BotGoal::Ammo);
  EXPECT_TRUE(r.RunUntil([&] { return box.available(); }, 6)) << "back after its respawn time";
}

TEST(MatchBotDriver, OutOfThePitUpTheLadder) {
  RangeWithBot r("ferrox-bot-driver-ladder", {40, 0.9f, -300});
  r.target->SetActive(false);
  r.Add("Box", "AmmoPickup", {0, 0.4f, 40}, {0.8f, 0.8f, 0.8f}, true);
  r.Player().transform().SetPosition({0, -2.9f, 20});
  r.Go();
  r.eng.Step(1.0f / 60);
  r.Player().GetComponent<combat::weaponinventory>()->UpdateCurrentWeaponAmmo(1);
  EXPECT_TRUE(r.RunUntil([&] { return r.Player().transform().position().y > -0.5f; }, 20))
      << "at " << r.Player().transform().position().y << " m, z " << r.Player().transform().position().z;
}

TEST(MatchBotDriver, ABarrelBesideTheEnemyIsShot) {
  RangeWithBot r("ferrox-bot-driver-barrel", {-5.5f, 0.9f, 14});
  auto& enemyHits = r.target->AddComponent<DamageCounter>();
  // On a ledge at the height of the range rig's rays (they leave level there).
  auto& barrel = r.Add("Barrel", "ExplosiveBarrel", {-7, 1.8f, 13.5f}, {0.6f, 0.9f, 0.6f});
  auto& barrelHits = barrel.AddComponent<DamageCounter>();
  r.Go();
  EXPECT_TRUE(r.RunUntil([&] { return barrelHits.hits > 0; }, 12))
      << "shots: " << r.driver->shots << " at the barrel " << r.driver->barrelShots << " enemy hits " << enemyHits.hits;
  EXPECT_GT(r.driver->barrelShots, 0);
  EXPECT_EQ(enemyHits.hits, 0) << "the barrel, not the enemy, was the mark";
}

// Badly hurt with an enemy in sight, it walks to a spot the enemy cannot see
// (behind a wall off to its side) and stays there.
TEST(MatchBotDriver, HurtInAFightItTakesCover) {
  RangeWithBot r("ferrox-bot-driver-cover", {-4, 0.9f, 12});
  r.Add("Wall", "Untagged", {-4, 1.25f, 3}, {3, 2.5f, 0.3f});
  auto* body = r.Player().GetComponent<combat::playercontroller>();
  ASSERT_NE(body, nullptr);
  body->regen = 0;
  body->hitpoints = 0.2f * body->maxhitpoints;
  r.Go();
  const engine::Vec3 enemyEyes(-4, 1.6f, 12);
  auto hidden = [&] {
    const engine::Vec3 eyes = r.Player().transform().position() + engine::Vec3(0, 1.6f, 0);
    const engine::Vec3 d = eyes - enemyEyes;
    engine::RaycastHit h;
    return engine::Physics::Raycast(enemyEyes, glm::normalize(d), h, glm::length(d)) && h.gameObject() &&
           h.gameObject()->name() == "Wall";
  };
  EXPECT_FALSE(hidden()) << "in plain sight at first";
  EXPECT_TRUE(r.RunUntil(hidden, 10)) << "at " << r.Player().transform().position().x << ", "
                                      << r.Player().transform().position().z << " going for "
                                      << BotGoalName(r.driver->goal());
  EXPECT_EQ(r.driver->goal(), BotGoal::Cover);
  r.eng.RunFor(2, 60);
  EXPECT_TRUE(hidden()) << "it stays in cover";
}

// A fresh contact is called out on the talk button: pressed a moment and let
// go; with the scene's TalkBot there, through it, so the button sees one press.
TEST(MatchBotDriver, AnEnemySightedIsCalledOutOnTheTalkButton) {
  for (bool withTalkBot : {false, true}) {
    RangeWithBot r(withTalkBot ? "ferrox-bot-driver-talk2" : "ferrox-bot-driver-talk", {-3, 0.9f, 12});
    engine::GameObject& button = r.eng.scene().CreateObject("TalkButton", r.eng.scene().Find("Canvas"));
    Presses presses(button);
    bots::TalkBot* talk = nullptr;
    if (withTalkBot) talk = &r.eng.scene().CreateObject("Voice").AddComponent<bots::TalkBot>();
    r.Go();
    ASSERT_TRUE(r.RunUntil([&] { return r.driver->callouts > 0; }, 3)) << withTalkBot;
    EXPECT_EQ(presses.downs, 1) << withTalkBot;
    if (talk) { EXPECT_TRUE(talk->holding()); }
    EXPECT_TRUE(r.RunUntil([&] { return presses.ups == 1; }, 3)) << withTalkBot << ": let go";
    r.eng.RunFor(2, 60);
    EXPECT_EQ(presses.downs, 1) << withTalkBot << ": one enemy, one call";
    EXPECT_EQ(r.driver->callouts, 1) << withTalkBot;
  }
}

}  // namespace
}  // namespace ferrox::game
