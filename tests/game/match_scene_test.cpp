// The match scene's map as the game loads it: spawn points a player can
// stand on, pools that can serve a full room, both sides' templates, a
// ladder that reaches the tower's platform, barrels and pick-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/combat/combat_net.h"
#include "client/combat/playercontroller.h"
#include "client/match/match_flow.h"
#include "client/replay/map_outline.h"
#include "client/replay/match_recorder.h"
#include "client/replay/replay_reader.h"
#include "client/session/role_managers.h"
#include "client/session/room_connection.h"
#include "client/spawn/role_net_sync.h"
#include "client/spawn/side_choice.h"
#include "engine/data/scene_library.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "fsm/fsm.h"
#include "roomnet/network_session.h"
#include "roomnet/network_view.h"
#include "roomnet/room_client.h"
#include "tests/game/two_client_room.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game {
namespace {

using namespace std::string_literals;

std::size_t Views(const engine::GameObject& o) { return o.GetComponentsInChildren<roomnet::NetworkView>(true).size(); }

TEST(MatchScene, ItsMapServesThirtyPlayers) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-match-scene").string()});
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
        if (q != p) { EXPECT_GT(glm::distance(at, q->transform().position()), 2.0f) << p->Path() << " " << q->Path(); }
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

// Another player, as bare as the wire: its role and a walk along x at 2 m/s,
// written as the match's roles write theirs.
struct Walker : roomnet::RoomListener {
  const std::int64_t* now = nullptr;  ///< the room's clock
  float X() const { return 2.0f * float(*now - 100000) / 1000.0f; }
  void OnSerializeWrite(int, roomnet::StreamBuffer& buf) override {
    buf.Send(roomnet::Value(roomnet::Vec3{X(), 0.1f, 20}));
    buf.Send(roomnet::Value(roomnet::Quat{1, 0, 0, 0}));
    buf.Send(roomnet::Value(1));       // stance: crouched
    buf.Send(roomnet::Value(420.0f));  // hit points
  }
};

// The lobby's way in: the client is in the match room before the scene
// loads. The scene's machine spawns without joining again, the master (this
// client) gives itself a side, and another player's streamed role shows on
// the American pool, moving, crouched, with its hit points.
TEST(MatchScene, LoadedInsideTheRoomItSpawnsAndShowsTheOthers) {
  Walker walker;
  test::TwoClientRoom room("ferrox-match-room", &walker);
  walker.now = &room.now;
  ASSERT_TRUE(room.Start());
  engine::Engine& eng = room.eng;
  session::RoomConnection& conn = room.conn;
  ASSERT_TRUE(room.BothIn("FriendTeam42"));

  const engine::data::SceneBuildResult result = room.LoadScene("match");
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  fsm::Fsm* spawner = room.Spawner();
  ASSERT_TRUE(room.Pump([&] { return spawner->machine().ActiveStateName() == "InPlay"; }))
      << spawner->machine().ActiveStateName();
  EXPECT_EQ(spawn::PublishedSide(conn.client(), conn.client().actorNumber()), spawn::Side::German);
  auto* me = room.OwnRole();
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->name(), "playerController_0000");
  EXPECT_LT(me->transform().position().z, -30.0f) << "on the German side's points";

  // bob's role, streamed at the room's rate.
  const int view = room.bob->AllocateViewId();
  ASSERT_TRUE(room.bob->Instantiate("playerController_0001", {0, 0.1f, 20}, {1, 0, 0, 0}, 0, {view}));
  room.bob->AddStreamedView(view);
  auto* americans = session::AmmeriaRoleManager::For(eng.scene());
  ASSERT_TRUE(room.Pump([&] { return americans->activeListPool.size() == 1; }));
  engine::GameObject* shown = americans->activeListPool.front().Get();
  auto* body = shown->GetComponent<combat::playercontroller>();
  ASSERT_TRUE(room.Pump([&] { return shown->transform().position().x > 2.0f; })) << "it moves";
  EXPECT_LT(shown->transform().position().x, walker.X());
  EXPECT_GT(shown->transform().position().x, walker.X() - 1.0f);
  EXPECT_NEAR(shown->transform().position().z, 20.0f, 1e-3f);
  ASSERT_TRUE(room.Pump([&] { return body->hitpoints == 420.0f && body->crouching; }));
  EXPECT_FALSE(body->enabled()) << "another player's body takes no input here";
  EXPECT_TRUE(me->GetComponent<combat::playercontroller>()->enabled());
}

// The scene records the match its client runs as master, into the process's
// recording folder (`--replays`): the map of the scene's colliders, both
// players, the other's streamed walk, the death and the score, and the
// picture beside the file.
TEST(MatchScene, ItsMasterRecordsTheMatch) {
  Walker walker;
  test::TwoClientRoom room("ferrox-match-rec", &walker);
  walker.now = &room.now;
  ASSERT_TRUE(room.Start());
  engine::Engine& eng = room.eng;
  session::RoomConnection& conn = room.conn;
  const auto folder = ferrox::test::ScratchPath("ferrox-match-replays");
  replay::SetRecordingFolder(folder);
  const auto pump = [&](const std::function<bool()>& done) { return room.Pump(done, 3000); };
  ASSERT_TRUE(room.BothIn("FriendTeam7", 3000));
  // A short match: both there, a quick warm-up, one kill wins.
  conn.client().SetRoomProperties({{"expectedPlayers", roomnet::Value(2)},
                                   {"warmUp", roomnet::Value(0.2)},
                                   {"killLimit", roomnet::Value(1)},
                                   {"scoreboardSeconds", roomnet::Value(0.5)}});
  room.bob->SetLocalPlayerProperties(
      {{match::prop::kSide, roomnet::Value(match::kAmerican)}, {match::prop::kUid, roomnet::Value("u-bob")}});
  ASSERT_TRUE(pump([&] { return conn.client().room()->customProperties.count("killLimit") == 1; }));

  const engine::data::SceneBuildResult result = room.LoadScene("match");
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  // bob's role, streamed at the room's rate, once the scene's pools are there.
  const int view = room.bob->AllocateViewId();
  ASSERT_TRUE(room.bob->Instantiate("playerController_0001", {0, 0.1f, 20}, {1, 0, 0, 0}, 0, {view}));
  room.bob->AddStreamedView(view);
  auto* flow = eng.scene().Find(match::kMatchFlowName)->GetComponent<match::MatchFlow>();
  auto* recorder = eng.scene().Find(match::kMatchFlowName)->GetComponent<replay::MatchRecorder>();
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(pump([&] { return flow->phase() == match::MatchPhase::Round; })) << match::PhaseName(flow->phase());
  EXPECT_EQ(recorder->state(), replay::MatchRecorder::State::Recording);
  const std::size_t shapes = replay::MapFromScene(eng.scene()).size();
  fsm::Fsm* spawner = room.Spawner();
  ASSERT_TRUE(pump([&] { return spawner->machine().ActiveStateName() == "InPlay"; }));
  const float walkedTo = [&] {
    pump([] { return false; });  // bob walks for a while
    return walker.X();
  }();

  // bob's shot kills alice: the Americans reach the limit.
  auto* me = room.OwnRole();
  ASSERT_NE(me, nullptr);
  const engine::Vec3 diedAt = me->transform().position();
  auto* net = me->GetComponent<combat::CombatNet>();
  net->lastHitBy = room.bob->actorNumber();
  net->lastHitAt = eng.time().time;
  me->GetComponent<combat::playercontroller>()->hitpoints = 0;
  ASSERT_TRUE(pump([&] { return recorder->state() == replay::MatchRecorder::State::Done; }))
      << match::PhaseName(flow->phase());
  replay::SetRecordingFolder("");

  std::string error;
  auto r = replay::ReadReplayFile(recorder->file(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->header.scene, "match");
  EXPECT_EQ(r->header.room, "FriendTeam7");
  EXPECT_EQ(r->header.map.size(), shapes);
  EXPECT_GT(r->header.map.size(), 20u) << "walls, houses, crates, the tower";
  ASSERT_EQ(r->players.size(), 2u);
  std::map<std::string, replay::PlayerInfo> players;
  for (const auto& p : r->players) players[p.name] = p;
  EXPECT_EQ(players["alice"].side, replay::Side::German);
  EXPECT_EQ(players["bob"].side, replay::Side::American);
  // bob's walk along x at z = 20, as this client showed it.
  float lastX = -1;
  for (const auto& f : r->frames)
    for (const auto& p : f.poses)
      if (p.id == room.bob->actorNumber()) {
        EXPECT_NEAR(p.z, 20, 0.01f);
        lastX = p.x;
      }
  EXPECT_GT(lastX, walkedTo - 1.0f);
  EXPECT_LE(lastX, walker.X());
  ASSERT_EQ(r->deaths.size(), 1u);
  EXPECT_EQ(r->deaths[0].victim, players["alice"].id);
  EXPECT_EQ(r->deaths[0].killer, players["bob"].id);
  EXPECT_NEAR(r->deaths[0].z, diedAt.z, 0.5f);
  ASSERT_FALSE(r->scores.empty());
  EXPECT_EQ(r->scores.back().americanKills, 1);
  EXPECT_EQ(r->phases.back().name, "end");
  EXPECT_EQ(r->phases.back().winner, int(replay::Side::American));
  EXPECT_EQ(recorder->picture(), replay::PicturePathFor(recorder->file()));
  EXPECT_TRUE(std::filesystem::exists(recorder->picture()));
}

// Connected but in no room when the scene loads (left the last room): the
// machine joins the match room itself, without waiting for a connection
// event that has already passed.
TEST(MatchScene, LoadedOutsideAnyRoomItJoinsTheMatchRoom) {
  test::TwoClientRoom room("ferrox-match-lobby", nullptr);
  ASSERT_TRUE(room.Start());
  session::RoomConnection& conn = room.conn;
  ASSERT_TRUE(conn.Connect(room.Address()));
  ASSERT_TRUE(room.Pump([&] { return conn.client().isConnectedAndReady(); }));
  room.Pump([] { return false; });  // the connection's events are long past

  const engine::data::SceneBuildResult result = room.LoadScene("match");
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  fsm::Fsm* spawner = room.Spawner();
  ASSERT_TRUE(room.Pump([&] { return spawner->machine().ActiveStateName() == "InPlay"; }))
      << spawner->machine().ActiveStateName();
  ASSERT_TRUE(conn.client().inRoom());
  EXPECT_EQ(conn.client().room()->name, "match");
}

}  // namespace
}  // namespace ferrox::game
