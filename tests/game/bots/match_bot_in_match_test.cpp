// The fighting bot in the match scene as a client plays it: a real room
// server on loopback, this client's own role spawned by the scene's
// machine, and another player (a bare room client, on the other side) whose
// role stands in the open a few metres off. Through the match's touch
// controls alone the bot finds it, calls it out, and its shots reach that
// player as hits over the room (the own rig's rays must reach the players'
// layer, and pass out of the own body).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "client/combat/playercontroller.h"
#include "client/session/room_connection.h"
#include "client/spawn/side_choice.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "game/bots/match_bot_driver.h"
#include "roomnet/room_client.h"
#include "tests/game/two_client_room.h"

namespace ferrox::game {
namespace {

// The other player: its role stands still where it was spawned; it counts
// the shots and hits the room brings it.
struct Standing : roomnet::RoomListener {
  engine::Vec3 at{0};
  int shotsSeen = 0, hitsTaken = 0;
  void OnSerializeWrite(int, roomnet::StreamBuffer& buf) override {
    buf.Send(roomnet::Value(roomnet::Vec3{at.x, at.y, at.z}));
    buf.Send(roomnet::Value(roomnet::Quat{1, 0, 0, 0}));
    buf.Send(roomnet::Value(0));
    buf.Send(roomnet::Value(1000.0f));
  }
  void OnRemoteCall(const std::string& method, const roomnet::ValueList& args, const roomnet::MessageInfo&) override {
    if (method != "rpc_d" || args.empty()) return;
    const std::string event = args[0].AsString();
    if (event == "combatShot") ++shotsSeen;
    if (event == "combatHit") ++hitsTaken;
  }
};

/// A spot `distance` m from `feet` in open ground, in plain sight of its eyes.
std::optional<engine::Vec3> OpenSpotNear(engine::Vec3 feet, float distance) {
  for (int k = 0; k < 16; ++k) {
    const float a = float(k) * 3.14159265f / 8;
    const engine::Vec3 p = feet + engine::Vec3(distance * std::sin(a), 0, distance * std::cos(a));
    const engine::Vec3 eyes = feet + engine::Vec3(0, 1.6f, 0), chest = p + engine::Vec3(0, 1.2f, 0);
    const engine::Vec3 d = chest - eyes;
    if (engine::Physics::Raycast(eyes, glm::normalize(d), glm::length(d))) continue;
    if (!engine::Physics::OverlapSphere(p + engine::Vec3(0, 1, 0), 0.6f).empty()) continue;
    if (!engine::Physics::Raycast(p + engine::Vec3(0, 0.5f, 0), engine::Vec3(0, -1, 0), 1.0f)) continue;
    return p;
  }
  return std::nullopt;
}

/// Joins bob as an American, loads the match scene and waits for this
/// client's own role; null (with the failure reported) when it does not come.
engine::GameObject* OwnRoleInMatch(test::TwoClientRoom& room) {
  if (!room.Start()) {
    ADD_FAILURE() << "the room server did not start";
    return nullptr;
  }
  if (const testing::AssertionResult in = room.BothIn("match"); !in) {
    ADD_FAILURE() << in.message();
    return nullptr;
  }
  // bob has his side already; the master (alice) takes the emptier one.
  room.bob->SetLocalPlayerProperties(
      {{spawn::kTeamProperty, roomnet::Value("")}, {spawn::kSideProperty, roomnet::Value("American")}});
  const engine::data::SceneBuildResult result = room.LoadScene("match");
  if (!result.errors.empty()) {
    ADD_FAILURE() << result.errors.front();
    return nullptr;
  }
  fsm::Fsm* spawner = room.Spawner();
  if (!room.Pump([&] { return spawner->machine().ActiveStateName() == "InPlay"; })) {
    ADD_FAILURE() << "the spawn machine never reached InPlay";
    return nullptr;
  }
  return room.OwnRole();
}

/// The fighting bot on the match's touch controls.
MatchBotDriver& AddBot(engine::Engine& eng) {
  engine::GameObject& bot = eng.scene().CreateObject("Bot");
  bot.SetActive(false);
  auto& driver = bot.AddComponent<MatchBotDriver>();
  driver.controls = engine::GameObjectHandle(eng.scene().Find("Canvas/TouchControls"));
  return driver;
}

// On the ground, or up on a 4 m block (the rays must rise with the view).
class MatchBotInMatch : public testing::TestWithParam<bool> {};

TEST_P(MatchBotInMatch, FindsAnotherSidesPlayerAndHitsItOverTheRoom) {
  const bool above = GetParam();
  Standing target;
  test::TwoClientRoom room(above ? "ferrox-bot-in-match-above" : "ferrox-bot-in-match", &target, 16);
  engine::GameObject* me = OwnRoleInMatch(room);
  ASSERT_NE(me, nullptr);
  engine::Engine& eng = room.eng;
  session::RoomConnection& conn = room.conn;
  roomnet::RoomClient& bob = *room.bob;
  ASSERT_TRUE(room.Pump([&] { return spawn::PublishedSide(bob, bob.actorNumber()).has_value(); }));
  ASSERT_EQ(spawn::PublishedSide(bob, bob.actorNumber()), spawn::Side::American);
  ASSERT_EQ(spawn::PublishedSide(conn.client(), conn.client().actorNumber()), spawn::Side::German);

  const std::optional<engine::Vec3> spot = OpenSpotNear(me->transform().position(), 12);
  ASSERT_TRUE(spot) << "no open ground near the spawn point";
  target.at = *spot + engine::Vec3(0, 0.05f, 0);
  if (above) {
    engine::GameObject& block = eng.scene().CreateObject("Block");
    block.transform().SetPosition(*spot + engine::Vec3(0, 2, 0));
    block.AddComponent<engine::BoxCollider>().size = {2, 4, 2};
    target.at.y += 4;
  }
  const int view = bob.AllocateViewId();
  ASSERT_TRUE(
      bob.Instantiate("playerController_0001", {target.at.x, target.at.y, target.at.z}, {1, 0, 0, 0}, 0, {view}));
  bob.AddStreamedView(view);
  room.Pump([] { return false; }, 60);  // its role shows here
  MatchBotDriver& driver = AddBot(eng);
  driver.level = "hard";
  driver.gameObject().SetActive(true);
  EXPECT_TRUE(room.Pump([&] { return target.hitsTaken > 0; }, 60 * 20))
      << "shots pressed " << driver.shots << ", seen by bob " << target.shotsSeen;
  EXPECT_GT(target.shotsSeen, 0);
  EXPECT_EQ(driver.callouts, 1) << "one enemy, one call";
  auto* body = me->GetComponent<combat::playercontroller>();
  EXPECT_GE(body->hitpoints, body->maxhitpoints) << "its own rays never stop in its own body";
}

// With nobody in sight and the tower's platform as its objective, the bot
// walks to the tower's ladder, climbs it and stands on the platform (6 m up).
TEST(MatchBotInMatchTower, ClimbsTheLadderToThePlatform) {
  Standing away;
  test::TwoClientRoom room("ferrox-bot-in-match-tower", &away, 16);
  engine::GameObject* me = OwnRoleInMatch(room);
  ASSERT_NE(me, nullptr);
  engine::Engine& eng = room.eng;
  me->transform().SetPosition({3, 0.05f, -8});  // south of the tower, on the ladder's side
  engine::GameObject& top = eng.scene().CreateObject("TowerTop");
  top.transform().SetPosition({0, 6.2f, 0});
  MatchBotDriver& driver = AddBot(eng);
  driver.objective = engine::GameObjectHandle(&top);
  driver.gameObject().SetActive(true);
  bool onLadder = false;  // half way up, at the ladder
  EXPECT_TRUE(room.Pump(
      [&] {
        const engine::Vec3 p = me->transform().position();
        if (p.y > 2.5f && p.y < 4 && std::abs(p.z + 2.4f) < 1 && std::abs(p.x) < 1) onLadder = true;
        return p.y > 5.5f;
      },
      60 * 30))
      << "at " << me->transform().position().x << ", " << me->transform().position().y << ", "
      << me->transform().position().z << "; goal " << int(driver.goal());
  EXPECT_TRUE(onLadder) << "up there without the ladder";
}

INSTANTIATE_TEST_SUITE_P(Where, MatchBotInMatch, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Above" : "OnTheGround"; });

}  // namespace
}  // namespace ferrox::game
