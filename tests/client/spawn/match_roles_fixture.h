#pragma once
// Players of one match room in one process against the room server, each
// with the pieces of the match scene that spawning needs: the two role
// templates, both sides' pools, spawn points, the side referee and the
// spawn machine (choose a side, spawn, wait for the role to go, respawn).
#include <gtest/gtest.h>

#include <map>

#include "client/combat/combat_net.h"
#include "client/combat/playercontroller.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/role_managers.h"
#include "client/session/role_spawn.h"
#include "client/session/team_proxy.h"
#include "client/spawn/dead_body_roll.h"
#include "client/spawn/role_net_sync.h"
#include "client/spawn/side_choice.h"
#include "client/spawn/spawn_registration.h"
#include "engine/physics/character_controller.h"
#include "roomnet/network_session.h"
#include "tests/client/session/session_fixture.h"

namespace ferrox::spawn::test {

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

class MatchRolesFixture : public session::test::SessionFixture {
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
    o.AddComponent<combat::CombatNet>();
    return o;
  }
  GameObject& DeadTemplate(Player& p) {
    if (GameObject* d = p.eng.scene().FindIncludingInactive("DeadBodyTemplate")) return *d;
    // Templates wait under an inactive parent; their copies come out active.
    GameObject& t = p.eng.scene().CreateObject("Templates");
    t.SetActive(false);
    GameObject& d = p.eng.scene().CreateObject("DeadBodyTemplate", &t);
    d.SetTag("Body");
    d.AddComponent<DeadBody>().lifetime = bodyLifetime;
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
    Player& p = BarePlayer(nick);
    MatchPieces(p, team);
    return p;
  }
  /// A player whose scene has the machine bridge only (not yet the match's).
  Player& BarePlayer(const std::string& nick) {
    Player& p = AddPlayer("u-" + nick, nick);
    RegisterSpawnActions(p.registry);
    p.MakeBridge(session::test::Listener("Bridge", {}));
    return p;
  }
  /// The match scene's pieces, as when it loads: role templates, pools, spawn
  /// points, the referee, the dead-body roll and the spawn machine.
  void MatchPieces(Player& p, const std::string& team) {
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
    match.AddComponent<DeadBodyRoll>().deadBody = DeadTemplate(p).handle();
    machines[&p] = &p.AddMachine(match, MatchMachine());
    teams[&p] = team;
    p.onEnter = [this, &p] { session::TeamProxy::instance().leaderID = teams[&p]; };
    EXPECT_TRUE(session::CreateTemplatePool(p.conn->session(), p.eng.scene()));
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

  /// Seconds a dead body lies.
  float bodyLifetime = 30;
  std::map<Player*, fsm::Fsm*> machines;
  std::map<Player*, std::string> teams;
};

}  // namespace ferrox::spawn::test
