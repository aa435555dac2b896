// Combat across a room: two players, each with its own engine, session and
// room client, against an in-process room server on loopback. Each spawns
// its own role (the body, inventory and ray shooter); the other side shows a
// copy made of the role's collider alone.
#include "client/combat/combat_net.h"

#include <gtest/gtest.h>

#include "client/combat/copyweapon.h"
#include "engine/animation/animation.h"

#include "client/combat/explosives.h"
#include "client/combat/playercontroller.h"
#include "client/combat/rayshooter.h"
#include "client/combat/shared_objects.h"
#include "client/combat/weaponinventory.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/machine_net_proxy.h"
#include "engine/audio/audio_mixer.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "fsm/runtime.h"
#include "fsm/variable.h"
#include "roomnet/network_session.h"
#include "tests/roomnet/engine/session_pair_fixture.h"

namespace ferrox::combat::testing {
namespace {

/// Pulls the ray shooter's trigger in its own engine's frame, as a weapon does.
class Trigger : public engine::Cloneable<Trigger, engine::Behaviour> {
 public:
  int pending = 0;
  void Update() override {
    for (; pending > 0; --pending) gameObject().GetComponentInChildren<rayshooter>()->fire();
  }
};

struct Client {
  engine::Engine eng;
  roomnet::NetworkSession session{eng};
  std::unique_ptr<roomnet::RoomClient> client;
  engine::GameObject* own = nullptr;

  explicit Client(const std::string& user) {
    roomnet::RoomClientSettings s;
    s.userId = user;
    s.nickname = user;
    client = std::make_unique<roomnet::RoomClient>(session, s);
    session.SetClient(client.get());
    engine::PhysicsWorld::Of(eng);
    engine::Scene& sc = eng.scene();
    auto scope = sc.DeferLifecycle();
    // The roles' combat rides on their per-object machine bridges.
    sc.CreateObject(session::kMachineNetProxyName);
    engine::GameObject& ground = sc.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<engine::BoxCollider>().size = {100, 1, 100};
    engine::GameObject& line = sc.CreateObject("tracer");
    line.SetActive(false);
    // The own role: body, inventory, ray shooter at eye height.
    engine::GameObject& role = sc.CreateObject("role");
    role.AddComponent<roomnet::NetworkView>();
    role.AddComponent<session::MachineNetObjectProxy>();
    role.AddComponent<engine::CharacterController>();
    role.AddComponent<weaponinventory>();
    auto& body = role.AddComponent<playercontroller>();
    body.regen = 0;
    body.mask = engine::layers::Bit(0);
    engine::GameObject& firer = sc.CreateObject("RayFirer");
    firer.SetParent(&role, false);
    firer.transform().SetLocalPosition({0, 1, 0});
    auto& shooter = firer.AddComponent<rayshooter>();
    shooter.hitLayers = engine::layers::Bit(0);
    shooter.damage = 50;
    shooter.range = 100;
    shooter.inaccuracy = 0;
    role.AddComponent<CombatNet>().rayfirer = firer.handle();
    role.AddComponent<Trigger>();
    role.SetActive(false);
    session.AddSpawnTemplate("role", role);
    // What the others' roles look like here.
    engine::GameObject& copy = sc.CreateObject("roleCopy");
    copy.AddComponent<roomnet::NetworkView>();
    copy.AddComponent<session::MachineNetObjectProxy>();
    copy.AddComponent<engine::CharacterController>();
    // A copy's body is switched off: it follows its owner's health.
    auto& copyBody = copy.AddComponent<playercontroller>();
    copyBody.regen = 0;
    copyBody.SetEnabled(false);
    auto& relay = copy.AddComponent<CombatNet>();
    relay.tracer = line.handle();
    relay.shotSound = engine::AudioClip::Make("distantShot", 1);
    // What the copy shows of the other player's machine gun.
    engine::GameObject& gun = sc.CreateObject("MG42");
    gun.SetParent(&copy, false);
    gun.AddComponent<engine::Animation>().playAutomatically = false;
    gun.AddComponent<engine::AudioSource>();
    auto& look = gun.AddComponent<copyweapon>();
    look.readyAnim = engine::AnimationClip::Make("mgReady", 0.6f);
    look.readySound = engine::AudioClip::Make("mgReadySound", 0.6f);
    look.fireAnim = engine::AnimationClip::Make("mgFire", 0.1f);
    look.fireSound = engine::AudioClip::Make("mgFireSound", 0.2f);
    look.reloadAnim = engine::AnimationClip::Make("mgReload", 4);
    copy.SetActive(false);
    session.AddRemoteTemplate("role", copy);
    // A blast every client plays.
    engine::GameObject& boom = sc.CreateObject("explosion");
    boom.AddComponent<roomnet::NetworkView>();
    boom.AddComponent<explosionForce>();
    boom.SetActive(false);
    // A grenade and a barrel's wreck, shared the same way.
    engine::GameObject& nade = sc.CreateObject("grenade");
    nade.AddComponent<roomnet::NetworkView>();
    nade.AddComponent<TransformSync>();
    nade.AddComponent<engine::SphereCollider>().radius = 0.05f;
    nade.AddComponent<engine::Rigidbody>().mass = 0.4f;
    auto& fuse = nade.AddComponent<grenade>();
    fuse.fuse = 1;
    fuse.explosion = boom.handle();
    nade.SetActive(false);
    engine::GameObject& wreck = sc.CreateObject("wreck");
    wreck.AddComponent<roomnet::NetworkView>();
    wreck.SetActive(false);
    // Every role makes them known to the room session by name.
    for (engine::GameObject* r : {&role, &copy})
      r->GetComponent<CombatNet>()->sharedTemplates = {boom.handle(), nade.handle(), wreck.handle()};
    // A barrel placed in the scene, far from both players: a room object.
    engine::GameObject& barrel = sc.CreateObject("barrel");
    barrel.SetTag("ExplosiveBarrel");
    barrel.transform().SetPosition({20, 0.6f, 30});
    barrel.AddComponent<engine::BoxCollider>().size = {1, 1.2f, 1};
    barrel.AddComponent<roomnet::NetworkView>().SetNetworkIds(7, 0, 0, false);
    auto& script = barrel.AddComponent<ExplosiveBarrelScript>();
    script.explosionTemplate = boom.handle();
    script.destroyedBarrelTemplate = wreck.handle();
    barrelObject = barrel.handle();
  }
  engine::GameObjectHandle barrelObject;
  /// Live room objects here spawned from template `name` (they bear its name;
  /// the template itself is inactive).
  int Count(const std::string& name) {
    int n = 0;
    for (auto* v : eng.scene().FindObjectsOfType<roomnet::NetworkView>()) n += v->gameObject().name() == name;
    return n;
  }
  CombatNet& net() { return *own->GetComponent<CombatNet>(); }
  playercontroller& body() { return *own->GetComponent<playercontroller>(); }
  rayshooter& shooter() { return *own->GetComponentInChildren<rayshooter>(); }
  /// The copy of the other player's role.
  CombatNet* copy() {
    for (auto* c : eng.scene().FindObjectsOfType<CombatNet>())
      if (!c->isMine() && c->gameObject().name() != "roleCopy") return c;
    return nullptr;
  }
};

int Global(const char* name) {
  const fsm::Variable* v = fsm::Runtime::Instance().Globals().Find(name);
  const int* i = v ? v->As<int>() : nullptr;
  return i ? *i : 0;
}

class CombatNetTest : public roomnet::test::SessionPairFixture<Client> {
 protected:
  void SetUp() override {
    frameMs = 20;
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    // a at the origin looking along +z at b, 10 units away.
    a->own = a->session.Instantiate("role", {0, 0, 0}, engine::Quat(1, 0, 0, 0));
    b->own = b->session.Instantiate("role", {0, 0, 10}, engine::Quat(1, 0, 0, 0));
    ASSERT_NE(a->own, nullptr);
    ASSERT_NE(b->own, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return a->copy() && b->copy(); }));
    Pump(20);  // settled on the ground
  }
  /// a fires once, in its next frame.
  void AFires() {
    a->own->GetComponent<Trigger>()->pending = 1;
    Pump();
  }
};

TEST_F(CombatNetTest, AHitOnACopyIsAppliedOnceByTheVictimsOwnClient) {
  const float before = b->body().hitpoints;
  // Both ends tell the same shot: a's own role as it fires, b's copy of a as it hears.
  std::vector<CombatNet::ShotReport> fired, heard;
  a->net().onShotReport = [&](const CombatNet&, const CombatNet::ShotReport& r) { fired.push_back(r); };
  b->copy()->onShotReport = [&](const CombatNet&, const CombatNet::ShotReport& r) { heard.push_back(r); };
  AFires();
  ASSERT_EQ(a->shooter().lastShot().size(), 1u);
  ASSERT_TRUE(a->shooter().lastShot()[0].hit);  // the copy of b stopped the ray
  ASSERT_TRUE(PumpUntil([&] { return b->net().hitsApplied == 1; }));
  Pump(10);
  EXPECT_FLOAT_EQ(before - b->body().hitpoints, 50);
  EXPECT_EQ(a->body().hitpoints, a->body().maxhitpoints);
  // a's copy of b took no damage of its own from the ray that stopped on it.
  auto* copyBody = a->copy()->GetComponent<playercontroller>();
  ASSERT_NE(copyBody, nullptr);
  EXPECT_FALSE(copyBody->enabled());
  EXPECT_FLOAT_EQ(copyBody->hitpoints, copyBody->maxhitpoints);
  // b's client drew a's shot on its copy of a, and heard it.
  EXPECT_EQ(b->copy()->shotsSeen, 1);
  ASSERT_EQ(fired.size(), 1u);
  ASSERT_EQ(heard.size(), 1u);
  for (const auto* r : {&fired[0], &heard[0]}) {
    EXPECT_FALSE(r->melee);
    ASSERT_EQ(r->ends.size(), 1u);
    EXPECT_LT(glm::distance(r->ends[0], a->shooter().lastShot()[0].end), 1e-3f);
    ASSERT_EQ(r->hits.size(), 1u);
    EXPECT_EQ(r->hits[0].first, b->client->actorNumber());
    EXPECT_FLOAT_EQ(r->hits[0].second, 50);
  }
  EXPECT_EQ(b->eng.audio().Played("distantShot").size(), 1u);
  EXPECT_TRUE(a->eng.audio().Played("distantShot").empty());
  // The same hit sent again (a resend, a replay) is not applied again.
  auto* view = a->copy()->GetComponent<roomnet::NetworkView>();
  view->RpcTo(
      "rpc_d", view->ownerActor(),
      {engine::Value("combatHit"), engine::Value(engine::Value::Array{engine::Value(50.0f), engine::Value(1)})});
  Pump(20);
  EXPECT_EQ(b->net().hitsApplied, 1);
  EXPECT_FLOAT_EQ(before - b->body().hitpoints, 50);
  // The next shot is a new hit.
  AFires();
  ASSERT_TRUE(PumpUntil([&] { return b->net().hitsApplied == 2; }));
  EXPECT_FLOAT_EQ(before - b->body().hitpoints, 100);
}

TEST_F(CombatNetTest, AKillIsCreditedToThePlayerWhoDealtTheFatalHit) {
  const int match0 = Global(CombatNet::kMatchKills), round0 = Global(CombatNet::kRoundKills);
  b->body().hitpoints = 40;
  AFires();
  ASSERT_TRUE(PumpUntil([&] { return a->net().kills == 1; }));
  Pump(20);
  EXPECT_EQ(a->net().kills, 1);
  EXPECT_EQ(Global(CombatNet::kMatchKills) - match0, 1);
  EXPECT_EQ(Global(CombatNet::kRoundKills) - round0, 1);
}

TEST_F(CombatNetTest, ABlastPlayedByEveryClientHarmsEachPlayerOnce) {
  const float hpA = a->body().hitpoints, hpB = b->body().hitpoints;
  // Halfway between them: both capsules are within the 5-unit radius.
  ASSERT_NE(a->session.Instantiate("explosion", {0, 1, 5}, engine::Quat(1, 0, 0, 0)), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return b->body().hitpoints < hpB; }));
  Pump(20);
  EXPECT_FLOAT_EQ(hpA - a->body().hitpoints, 150);
  EXPECT_FLOAT_EQ(hpB - b->body().hitpoints, 150);
  EXPECT_EQ(a->net().kills + b->net().kills, 0);
  // b's client names a's blast as what hit it last (the match credits a kill by it).
  EXPECT_EQ(b->net().lastHitBy, a->client->actorNumber());
}

TEST_F(CombatNetTest, AGrenadeGoesOffOnceForEveryoneAndItsCopyFollowsTheOwner) {
  const float hpA = a->body().hitpoints, hpB = b->body().hitpoints;
  engine::GameObject* mine = SpawnShared(*a->own, a->eng.scene().FindIncludingInactive("grenade")->handle(),
                                         {0, 0.2f, 5}, engine::Quat(1, 0, 0, 0));
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return b->Count("grenade") == 1; }));
  Pump(20);  // it settles on a's side; b's copy is where a's stream puts it
  ASSERT_EQ(a->Count("grenade"), 1);
  for (auto* v : b->eng.scene().FindObjectsOfType<roomnet::NetworkView>())
    if (v->gameObject().name() == "grenade") {
      EXPECT_NEAR(v->gameObject().transform().position().y, mine->transform().position().y, 0.05f);
    }
  ASSERT_TRUE(PumpUntil([&] { return b->body().hitpoints < hpB; }, 200));
  Pump(20);
  EXPECT_EQ(a->Count("explosion"), 1);
  EXPECT_EQ(b->Count("explosion"), 1);
  EXPECT_EQ(a->Count("grenade"), 0);
  EXPECT_EQ(b->Count("grenade"), 0);
  EXPECT_FLOAT_EQ(hpA - a->body().hitpoints, 150);
  EXPECT_FLOAT_EQ(hpB - b->body().hitpoints, 150);
  ASSERT_TRUE(PumpUntil([&] { return a->Count("explosion") == 0 && b->Count("explosion") == 0; }, 400));
}

TEST_F(CombatNetTest, ABarrelSetOffByAnyPlayerExplodesOnceThroughTheMaster) {
  // b is not the master: it asks a, whose barrel burns the fuse.
  b->barrelObject.Get()->GetComponent<ExplosiveBarrelScript>()->explode = true;
  ASSERT_TRUE(PumpUntil([&] { return !a->barrelObject.Get() && !b->barrelObject.Get(); }));
  Pump(20);
  for (Client* c : {a.get(), b.get()}) {
    EXPECT_EQ(c->Count("explosion"), 1);
    EXPECT_EQ(c->Count("wreck"), 1);
  }
}

TEST_F(CombatNetTest, ActionsOfTheOwnRoleReachTheOthersCopy) {
  engine::GameObject& weapon = a->eng.scene().CreateObject("MG42");
  weapon.SetParent(a->own, false);
  a->own->GetComponent<weaponinventory>()->currentweapon = weapon.handle();
  ASSERT_TRUE(PumpUntil([&] { return b->copy()->lastAction == "switch"; }));
  EXPECT_EQ(b->copy()->lastWeapon, "MG42");
  // It came by the role's machine bridge, as its data call.
  const engine::ParamArr& data = session::MachineNetObjectProxy::lastrpc_d_data;
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].AsString(), "switch");
  EXPECT_EQ(data[1].AsString(), "MG42");
  // The copy's machine gun readies, then fires with a's shot, and plays it.
  engine::GameObject* gun = b->copy()->gameObject().Find("MG42");
  ASSERT_NE(gun, nullptr);
  auto* anim = gun->GetComponent<engine::Animation>();
  EXPECT_TRUE(anim->IsPlaying("mgReady"));
  EXPECT_EQ(b->eng.audio().Played("mgReadySound").size(), 1u);
  AFires();
  ASSERT_TRUE(PumpUntil([&] { return b->copy()->shotsSeen == 1; }));
  EXPECT_TRUE(anim->IsPlaying("mgFire"));
  EXPECT_EQ(b->eng.audio().Played("mgFireSound").size(), 1u);
  EXPECT_FALSE(anim->IsPlaying("mgReady"));
  EXPECT_TRUE(a->eng.audio().Played("mgFireSound").empty());
}

}  // namespace
}  // namespace ferrox::combat::testing
