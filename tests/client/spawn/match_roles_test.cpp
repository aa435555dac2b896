// Three players in one match room, in-process against the room server: the
// master gives the sides (balanced, team-mates together), each spawns its own
// role at a spawn point of its side, the others see it on the right side's
// pooled object, moving smoothly at the streamed positions with its hit
// points and stance; a death lays the dead body everywhere, sends the role
// back to its pool and respawns it; a player who leaves goes back to the pool.
#include <gtest/gtest.h>

#include <map>

#include "client/combat/playercontroller.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/role_managers.h"
#include "client/session/role_spawn.h"
#include "client/session/team_proxy.h"
#include "client/spawn/role_net_sync.h"
#include "client/spawn/side_choice.h"
#include "client/spawn/spawn_registration.h"
#include "engine/physics/character_controller.h"
#include "roomnet/network_session.h"
#include "tests/client/session/session_fixture.h"

namespace ferrox::spawn {
namespace {

using engine::GameObject;
using session::test::Player;

// The match machine as the scene draws it, with a short wait after a death.
nlohmann::json MatchMachine() {
  auto vars = nlohmann::json::array({{{"name", "side"}, {"type", "string"}},
                                     {{"name", "role"}, {"type", "gameobject"}},
                                     {{"name", "point"}, {"type", "gameobject"}},
                                     {{"name", "me"}, {"type", "gameobject"}}});
  auto states = nlohmann::json::array(
      {{{"name", "Idle"}, {"transitions", {{"GO", "Choose"}}}},
       {{"name", "Choose"},
        {"actions",
         {{{"type", "FerroxChooseSideAction"},
           {"sideVariable", {{"var", "side"}}},
           {"templateVariable", {{"var", "role"}}},
           {"spawnPointVariable", {{"var", "point"}}}}}},
        {"transitions", {{"FINISHED", "Spawn"}}}},
       {{"name", "Spawn"},
        {"actions",
         {{{"type", "FerroxInstantiateObject"},
           {"templateObject", {{"var", "role"}}},
           {"spawnPoint", {{"var", "point"}}},
           {"storeObject", {{"var", "me"}}}}}},
        {"transitions", {{"FINISHED", "InPlay"}}}},
       {{"name", "InPlay"},
        {"actions", {{{"type", "FerroxRoleWatchAction"}, {"role", {{"var", "me"}}}, {"goneEvent", "ROLE GONE"}}}},
        {"transitions", {{"ROLE GONE", "Dead"}}}},
       {{"name", "Dead"},
        {"actions", {{{"type", "Wait"}, {"time", 0.5}}}},
        {"transitions", {{"FINISHED", "Choose"}}}}});
  return {{"name", "Match"}, {"start", "Idle"}, {"variables", vars}, {"states", states}};
}

class MatchRolesTest : public session::test::SessionFixture {
 protected:
  void SetUp() override {
    globalEvents = {"GO"};
    StartServer();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    session::TeamProxy::instance().Reset();
  }

  /// A role: body (without gravity, so it stays where it is put), streamed
  /// transform, the "Role" machine with hit points and stance, the bridges.
  GameObject& Role(Player& p, const std::string& name, GameObject* parent) {
    auto scope = p.eng.scene().DeferLifecycle();
    GameObject& o = p.eng.scene().CreateObject(name, parent);
    o.SetActive(false);
    o.SetTag("Player");
    o.AddComponent<engine::CharacterController>();
    auto& view = o.AddComponent<roomnet::NetworkView>();
    auto& body = o.AddComponent<combat::playercontroller>();
    body.gravity = 0;
    body.regen = 0;
    body.Deadplayer = DeadTemplate(p).handle();
    auto& sync = o.AddComponent<RoleNetSync>();
    sync.deadBody = DeadTemplate(p).handle();
    fsm::Fsm& f = p.AddMachine(o, {{"name", "Role"},
                                   {"variables",
                                    {{{"name", "hitpoints"}, {"type", "float"}, {"value", 1000.0}, {"sync", true}},
                                     {{"name", "stance"}, {"type", "int"}, {"sync", true}}}},
                                   {"states", {{{"name", "Alive"}}}}});
    view.Observe(sync);
    view.Observe(f);
    o.AddComponent<session::MachineNetObjectProxy>();
    return o;
  }
  GameObject& DeadTemplate(Player& p) {
    if (GameObject* d = p.eng.scene().FindIncludingInactive("DeadBodyTemplate")) return *d;
    // Templates wait under an inactive parent; their copies come out active.
    GameObject& t = p.eng.scene().CreateObject("Templates");
    t.SetActive(false);
    GameObject& d = p.eng.scene().CreateObject("DeadBodyTemplate", &t);
    d.SetTag("Body");
    return d;
  }
  template <class Manager>
  void Pool(Player& p, const std::string& root, const std::string& prefix, int n) {
    GameObject& r = p.eng.scene().CreateObject(root);
    r.SetActive(false);
    for (int i = 0; i < n; ++i) Role(p, prefix + std::to_string(i), &r);
    r.AddComponent<Manager>();
    r.SetActive(true);
  }
  Player& MatchPlayer(const std::string& nick, const std::string& team) {
    Player& p = AddPlayer("u-" + nick, nick);
    RegisterSpawnActions(p.registry);
    p.MakeBridge(session::test::Listener("Bridge", {}));
    GameObject& list = p.eng.scene().CreateObject(session::kLocalRolePrefabListName);
    Role(p, "Wehr_0000", &list);
    Role(p, "Ranger_0001", &list);
    Pool<session::GermanRoleManager>(p, "GermanRoles", "g", 3);
    Pool<session::AmmeriaRoleManager>(p, "AmericanRoles", "a", 3);
    GameObject& points = p.eng.scene().CreateObject(kSpawnPointsName);
    for (auto [side, z] : {std::pair{"German", -30.0f}, std::pair{"American", 30.0f}}) {
      GameObject& s = p.eng.scene().CreateObject(side, &points);
      for (int i = 0; i < 2; ++i)
        p.eng.scene().CreateObject(side + std::string(1, char('1' + i)), &s).transform().SetPosition({i * 4.0f, 0, z});
    }
    GameObject& match = p.eng.scene().CreateObject("Match");
    match.AddComponent<SideReferee>();
    machines[&p] = &p.AddMachine(match, MatchMachine());
    teams[&p] = team;
    p.onEnter = [this, &p] { session::TeamProxy::instance().leaderID = teams[&p]; };
    EXPECT_TRUE(session::CreateTemplatePool(p.conn->session(), p.eng.scene()));
    return p;
  }
  std::string State(Player& p) { return machines[&p]->machine().ActiveStateName(); }
  GameObject* Own(Player& p) {
    auto* h = machines[&p]->machine().Variables().Find("me")->As<fsm::GameObjectRef>();
    return h ? h->Get() : nullptr;
  }
  std::optional<Side> SideOf(Player& p) { return PublishedSide(p.client(), p.client().actorNumber()); }
  /// On `viewer`'s device, the object showing `owner`'s role.
  GameObject* CopyOf(Player& viewer, Player& owner) {
    GameObject* own = Own(owner);
    if (!own) return nullptr;
    roomnet::NetworkView* v = viewer.conn->session().FindView(own->GetComponent<roomnet::NetworkView>()->viewId());
    return v ? &v->gameObject() : nullptr;
  }
  int Bodies(Player& p) { return int(p.eng.scene().FindGameObjectsWithTag("Body").size()); }

  std::map<Player*, fsm::Fsm*> machines;
  std::map<Player*, std::string> teams;
};

TEST_F(MatchRolesTest, SidesPoolsStreamsDeathAndLeaving) {
  Player& alice = MatchPlayer("alice", "");
  Player& bob = MatchPlayer("bob", "T9");
  Player& carol = MatchPlayer("carol", "T9");
  for (Player* p : {&alice, &bob, &carol}) {
    Join(*p, "match");
    p->onEnter();  // the machine runs now, outside the player's turn of the frame
    machines[p]->machine().SendEvent("GO");
    ASSERT_TRUE(PumpUntil([&] { return State(*p) == "InPlay"; })) << State(*p);
  }
  // alice alone: German; bob: the emptier American side; carol: with her
  // team-mate bob, though a tie would have made her German.
  EXPECT_EQ(SideOf(alice), Side::German);
  EXPECT_EQ(SideOf(bob), Side::American);
  EXPECT_EQ(SideOf(carol), Side::American);
  EXPECT_EQ(Own(alice)->name(), "Wehr_0000");
  EXPECT_EQ(Own(bob)->name(), "Ranger_0001");
  EXPECT_EQ(Own(bob)->transform().position().z, 30.0f);
  EXPECT_NE(Own(bob)->transform().position(), Own(carol)->transform().position()) << "a free point each";

  ASSERT_TRUE(PumpUntil([&] { return CopyOf(alice, bob) && CopyOf(alice, carol) && CopyOf(bob, alice); }));
  EXPECT_EQ(CopyOf(alice, bob)->name(), "a0") << "the first free American object";
  EXPECT_EQ(CopyOf(alice, carol)->name(), "a1");
  EXPECT_EQ(CopyOf(bob, alice)->name(), "g0");
  EXPECT_EQ(session::GermanRoleManager::For(alice.eng.scene())->activeListPool.size(), 0u) << "own role: a copy";

  // bob walks +x at 2 m/s; alice's copy follows a little behind, every frame.
  GameObject& walker = *Own(bob);
  GameObject& shown = *CopyOf(alice, bob);
  float x = walker.transform().position().x;
  const engine::Vec3 start = walker.transform().position();
  int moved = 0;
  float last = shown.transform().position().x;
  for (int frame = 0; frame < 100; ++frame) {
    x += 0.02f;
    walker.transform().SetPosition({x, start.y, start.z});
    Pump();
    const float now = shown.transform().position().x;
    if (frame >= 50) {
      moved += now > last;
      EXPECT_LT(now, x) << "shown in the past";
      EXPECT_GT(now, x - 1.0f) << "but not far behind";
      EXPECT_NEAR(shown.transform().position().z, start.z, 1e-3f);
    }
    last = now;
  }
  EXPECT_GE(moved, 45) << "smooth: it moves between the 20 Hz states too";

  // Hit points and stance travel through the role's machine to the body.
  walker.GetComponent<combat::playercontroller>()->hitpoints = 640;
  walker.GetComponent<combat::playercontroller>()->crouching = true;
  auto* seen = shown.GetComponent<combat::playercontroller>();
  ASSERT_TRUE(PumpUntil([&] { return seen->hitpoints == 640 && seen->crouching; }));
  EXPECT_EQ(shown.GetComponent<engine::CharacterController>()->height, seen->crouchHeight);
  EXPECT_FALSE(seen->enabled()) << "another player's body takes no input here";
  EXPECT_TRUE(walker.GetComponent<combat::playercontroller>()->enabled());

  // Another player's word on bob's death counts for nothing, nor does a
  // stream of the wrong shape.
  const int bobView = walker.GetComponent<roomnet::NetworkView>()->viewId();
  ASSERT_TRUE(
      carol.client().RemoteCall(bobView, RoleNetSync::kDiedRpc, roomnet::TargetGroup::Others,
                                {roomnet::Value(roomnet::Vec3{0, 0, 0}), roomnet::Value(roomnet::Quat{1, 0, 0, 0})}));
  Pump(20);
  EXPECT_EQ(Bodies(alice), 0);
  auto* shownSync = shown.GetComponent<RoleNetSync>();
  const std::size_t kept = shownSync->snapshots().size();
  roomnet::ViewStream bad(false, {engine::Value("x"), engine::Value(3)});
  shownSync->OnSerializeView(bad, roomnet::MessageInfo{2, 1 << 30, bobView});
  EXPECT_EQ(shownSync->snapshots().size(), kept);

  // bob dies: a body on every device, his object back at the end of the pool,
  // and a new role after the wait, on the next free object.
  const engine::Vec3 diedAt = walker.transform().position();
  walker.GetComponent<combat::playercontroller>()->hitpoints = 0;
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "Dead"; }));
  ASSERT_TRUE(PumpUntil([&] { return Bodies(alice) == 1 && Bodies(carol) == 1; }));
  EXPECT_EQ(Bodies(bob), 1);
  for (GameObject* b : alice.eng.scene().FindGameObjectsWithTag("Body"))
    EXPECT_LT(glm::distance(b->transform().position(), diedAt), 1.0f);
  auto* americans = session::AmmeriaRoleManager::For(alice.eng.scene());
  ASSERT_TRUE(PumpUntil([&] { return americans->roleListPool.size() == 2; }));
  EXPECT_EQ(americans->roleListPool.back().Get()->name(), "0001_remote");
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "InPlay" && CopyOf(alice, bob); }));
  EXPECT_EQ(CopyOf(alice, bob)->name(), "a2") << "the returned object waits behind the one free before it";
  EXPECT_EQ(SideOf(bob), Side::American) << "same side after a respawn";

  // carol leaves: her role goes back to the pool on the others' devices.
  GameObject* carolOnAlice = CopyOf(alice, carol);
  ASSERT_TRUE(carol.client().LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return !carolOnAlice->activeSelf(); }));
  EXPECT_EQ(carolOnAlice->name(), "0001_remote");
  EXPECT_EQ(carolOnAlice->parent()->name(), "AmericanRoles");
}

TEST_F(MatchRolesTest, ANewMasterGivesTheSidesLeftOpen) {
  Player& alice = MatchPlayer("alice", "");
  Player& bob = MatchPlayer("bob", "");
  Join(alice, "match");
  Join(bob, "match");
  ASSERT_TRUE(alice.client().isMasterClient());
  // The master hands out nothing (its referee is gone); bob waits for a side.
  alice.eng.scene().Destroy(*alice.eng.scene().Find("Match")->GetComponent<SideReferee>());
  Pump();
  machines[&bob]->machine().SendEvent("GO");
  Pump(20);
  EXPECT_EQ(State(bob), "Choose");
  EXPECT_EQ(SideOf(bob), std::nullopt);
  // Once the master has left, bob, the new master, decides for himself.
  ASSERT_TRUE(alice.client().LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "InPlay"; }));
  EXPECT_TRUE(bob.client().isMasterClient());
  EXPECT_EQ(SideOf(bob), Side::German);
}

TEST_F(MatchRolesTest, AMasterWhoseSceneLoadsLateAnswersThoseAlreadyWaiting) {
  Player& alice = MatchPlayer("alice", "");
  Player& bob = MatchPlayer("bob", "");
  Join(alice, "match");
  Join(bob, "match");
  GameObject& match = *alice.eng.scene().Find("Match");
  alice.eng.scene().Destroy(*match.GetComponent<SideReferee>());
  Pump();
  machines[&bob]->machine().SendEvent("GO");
  Pump(20);
  ASSERT_EQ(State(bob), "Choose");
  // The master's scene (and its referee) arrives only now, with no room event to wake it.
  match.AddComponent<SideReferee>();
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "InPlay"; }));
  EXPECT_EQ(SideOf(bob), Side::German);
  EXPECT_TRUE(alice.client().isMasterClient());
}

}  // namespace
}  // namespace ferrox::spawn
