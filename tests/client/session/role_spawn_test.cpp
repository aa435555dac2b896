// Spawning through the room service and the side pools: players in one room
// see each other's roles as pooled objects of the right side, and those go
// back to their pools when the players leave.
#include "client/session/role_spawn.h"

#include "client/session/role_managers.h"
#include "roomnet/network_session.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

using engine::GameObject;

/// Streams its object's position: written by the owner, set on the others.
class PositionStream : public engine::Cloneable<PositionStream, engine::Behaviour>, public roomnet::ViewObserver {
 public:
  // Sends one value when writing and takes one when reading. The two branches must stay in step,
  // or the reader would take a value that was meant for something else.
  void OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo&) override {
    if (stream.isWriting())
      stream.SendNext(engine::Value(transform().position()));
    else
      transform().SetPosition(stream.ReceiveNext().AsVec3());
  }
  std::string TypeName() const override { return "PositionStream"; }
};

// Players each have their own scene, session and pools, so one test can play several devices and
// compare how the same role looks on them. The helpers build on one another: Role makes a single
// object, Pool fills a side's root with them, MatchScene lays out a whole scene, and Spawn or
// RunSpawnAction puts a role into the room.
class RoleSpawnTest : public SessionFixture {
 protected:
  // "GO" is the event that RunSpawnAction sends to its machines, so the two names must match.
  void SetUp() override {
    globalEvents = {"GO"};
    StartServer();
  }

  /// A role: a view on the root and one on its child "Weapon" (`views` = 1 leaves the child's out).
  static GameObject& Role(Player& p, const std::string& name, GameObject* parent, int views = 2) {
    GameObject& o = p.eng.scene().CreateObject(name, parent);
    // Switched off before any component is added, so a role is inactive throughout its assembly
    // and stays so as a template or a free pool object.
    o.SetActive(false);
    o.AddComponent<roomnet::NetworkView>();
    GameObject& w = p.eng.scene().CreateObject("Weapon", &o);
    // With one view the "Weapon" child still exists but carries no id of its own. The mismatch
    // test uses this to make a pooled object that does not fit a spawn with two views.
    if (views > 1) w.AddComponent<roomnet::NetworkView>();
    o.GetComponent<roomnet::NetworkView>()->Observe(o.AddComponent<PositionStream>());
    return o;
  }
  template <class Manager>
  static Manager& Pool(Player& p, const std::string& rootName, const std::string& childPrefix, int size,
                       int views = 2) {
    GameObject& root = p.eng.scene().CreateObject(rootName);
    // The root stays off until the children and the manager are in place. Switching it on last
    // means the manager first becomes active with its full set of children.
    root.SetActive(false);
    // Prefix and index form the name: "g" with size 3 gives g0, g1 and g2, the order in which the
    // tests expect the pool to hand them out.
    for (int i = 0; i < size; ++i) Role(p, childPrefix + std::to_string(i), &root, views);
    auto& m = root.AddComponent<Manager>();
    root.SetActive(true);
    return m;
  }
  /// Bridge, the two local role templates and pools of `german` / `american` objects.
  Player& MatchPlayer(const std::string& nick, int german = 3, int american = 3, int americanViews = 2) {
    Player& p = AddPlayer("u-" + nick, nick);
    MatchScene(p, german, american, americanViews);
    return p;
  }
  // Kept apart from MatchPlayer so that a scene registration can build the same layout later for a
  // player who already exists.
  static void MatchScene(Player& p, int german = 3, int american = 3, int americanViews = 2) {
    p.MakeBridge(Listener("Bridge", {}));
    GameObject& list = p.eng.scene().CreateObject(kLocalRolePrefabListName);
    Role(p, "Wehr_0000", &list);
    Role(p, "Ranger_0001", &list);
    Pool<GermanRoleManager>(p, "GermanRoles", "g", german);
    Pool<AmmeriaRoleManager>(p, "AmericanRoles", "a", american, americanViews);
    // Must come after the list is filled, because the list's children are what gets registered.
    // Without a list the call returns false.
    EXPECT_TRUE(CreateTemplatePool(p.conn->session(), p.eng.scene()));
  }
  // The result is dereferenced unchecked here and in the next helper, so call them only for a
  // scene that has the pool.
  static GermanRoleManager& German(Player& p) { return *GermanRoleManager::For(p.eng.scene()); }
  static AmmeriaRoleManager& American(Player& p) { return *AmmeriaRoleManager::For(p.eng.scene()); }
  // A handle whose object no longer exists is shown as "(gone)", so a failed comparison stays
  // readable.
  static std::vector<std::string> Names(const std::vector<engine::GameObjectHandle>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h.Get() ? h.Get()->name() : "(gone)");
    return out;
  }
  // Templates are inactive, so the search has to include inactive objects.
  static GameObject* Template(Player& p, const std::string& name) {
    return p.eng.scene().FindIncludingInactive(std::string(kLocalRolePrefabListName) + "/" + name);
  }
  // Reads the view on the root. Its id is the same on the other devices, which is how the tests
  // find the matching object there.
  static int FirstViewId(GameObject& o) { return o.GetComponent<roomnet::NetworkView>()->viewId(); }
  GameObject* Spawn(Player& p, const std::string& templ, engine::Vec3 pos = {}, std::uint8_t group = 0) {
    return FerroxInstantiate(p.conn->session(), Template(p, templ), pos, engine::Quat(1, 0, 0, 0), group);
  }
  /// Runs FerroxInstantiateObject with `params` in a fresh machine of `p`; the spawned object or null.
  GameObject* RunSpawnAction(Player& p, nlohmann::json params) {
    // The parameters are passed by value, so adding the type and the result variable leaves the
    // caller's object alone.
    params["type"] = "FerroxInstantiateObject";
    params["storeObject"] = {{"var", "spawned"}};
    GameObject& o = p.eng.scene().CreateObject("Spawner" + std::to_string(++runs));
    fsm::Fsm& f = p.AddMachine(
        o, ActMachine("M", nlohmann::json::array({params}), {}, {{{"name", "spawned"}, {"type", "gameobject"}}}));
    // One frame lets the machine start; the event would otherwise arrive before there is a running
    // state to receive it.
    Pump(1);
    f.machine().SendEvent("GO");
    // "Done" is expected for a failed spawn too. The failure shows in the empty variable, not in
    // the state.
    EXPECT_EQ(f.machine().ActiveStateName(), "Done");
    // A variable that holds no object reference and a reference that resolves to nothing both come
    // back as null.
    auto* h = f.machine().Variables().Find("spawned")->As<fsm::GameObjectRef>();
    return h ? h->Get() : nullptr;
  }
  // Compares component by component, so angles of 0 and 360 would count as different although they
  // mean the same turn.
  void ExpectNear(engine::Vec3 a, engine::Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
  }
  int runs = 0;
};

// "0001" anywhere makes a role American, even beside "0000" and in either order; "0000" alone
// makes it German. "Crate_000" has one zero too few to be a role. A false IsAmericanRole does not
// by itself mean German, since it is false for a crate as well.
TEST(RoleNames, SideIsReadFromTheTemplateName) {
  struct Case {
    const char* name;
    bool role, american;
  } cases[] = {{"Wehr_0000", true, false}, {"Ranger_0001", true, true},  {"0000_0001", true, true},
               {"0001_0000", true, true},  {"0000_remote", true, false}, {"Crate", false, false},
               {"Crate_000", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsRoleTemplate(c.name), c.role) << c.name;
    EXPECT_EQ(IsAmericanRole(c.name), c.american) << c.name;
  }
}

// Works the pools by hand, without a room. An object moves between two lists, roleListPool while
// free and activeListPool while handed out: it is taken from the front of the free list and
// returned to its end.
TEST_F(RoleSpawnTest, PoolsHandOutInChildOrderAndReturnedObjectsQueueLastUnderTheirPoolName) {
  Player& p = AddPlayer("u1", "hans");
  auto& g = Pool<GermanRoleManager>(p, "GermanRoles", "g", 3);
  auto& a = Pool<AmmeriaRoleManager>(p, "AmericanRoles", "a", 1);
  // instance() takes no scene, which is enough with a single player. Tests with several players go
  // through For(scene) to reach the right device's pool.
  EXPECT_EQ(GermanRoleManager::instance(), &g);
  EXPECT_EQ(g.germanPoolRoot.Get(), p.eng.scene().Find("GermanRoles"));
  // The American manager keeps its own root in a field of the same name, so germanPoolRoot here
  // points at "AmericanRoles".
  EXPECT_EQ(a.germanPoolRoot.Get(), p.eng.scene().Find("AmericanRoles"));
  EXPECT_EQ(Names(g.roleListPool), (std::vector<std::string>{"g0", "g1", "g2"}));

  GameObject* first = g.TryGetOneRole();
  GameObject* second = g.TryGetOneRole();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name(), "g0");
  EXPECT_EQ(second->name(), "g1");
  // Taking an object does not switch it on; that is left to whoever asked for it.
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(Names(g.activeListPool), (std::vector<std::string>{"g0", "g1"}));

  // Switching on, detaching and renaming stand for what happens to a role in play. The checks
  // after the return expect all three to be undone or replaced.
  first->SetActive(true);
  first->SetParent(nullptr, true);
  first->SetName("whatever it was called in play");
  // The refusal must leave the object on the German active list, because the next line still
  // returns it there.
  EXPECT_FALSE(a.TryDeleteOneRole(first));  // not out of the American pool
  ASSERT_TRUE(g.TryDeleteOneRole(first));
  EXPECT_EQ(first->name(), "0000_remote");
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(first->parent(), g.germanPoolRoot.Get());
  // A second return is refused; otherwise the object would stand in the free list twice and could
  // be handed out for two roles.
  EXPECT_FALSE(g.TryDeleteOneRole(first));  // already back
  EXPECT_FALSE(g.TryDeleteOneRole(nullptr));
  // After g0 and g1 were taken only g2 was free, so the returned g0 lines up behind it under its
  // new name, and g1 is still out.
  EXPECT_EQ(Names(g.roleListPool), (std::vector<std::string>{"g2", "0000_remote"}));
  EXPECT_EQ(Names(g.activeListPool), (std::vector<std::string>{"g1"}));

  EXPECT_EQ(g.TryGetOneRole()->name(), "g2");  // all that were free before it go first
  EXPECT_EQ(g.TryGetOneRole(), first);
  // By now g1, g2 and the reused first object are all out, so the pool of three has nothing left
  // and answers null.
  EXPECT_EQ(g.TryGetOneRole(), nullptr);

  GameObject* am = a.TryGetOneRole();
  ASSERT_TRUE(a.TryDeleteOneRole(am));
  // The pool name keeps the side's mark, so a returned object still reads as American by its name.
  EXPECT_EQ(am->name(), "0001_remote");
}

// Three devices share a room with two German roles and one American. Each shows its own role as a
// copy and the others' from its pools: Bob needs two German objects, Alice and Carl one of each
// side.
TEST_F(RoleSpawnTest, PlayersSeeEachOthersRolesFromTheRightPoolsAndGetThemBackWhenTheyLeave) {
  Player& a = MatchPlayer("alice");
  Player& b = MatchPlayer("bob");
  Player& c = MatchPlayer("carl");
  Join(a, "match");
  Join(b, "match");
  Join(c, "match");

  // Alice's machine spawns without spawn point or rotation.
  GameObject* aliceRole =
      RunSpawnAction(a, {{"templateObject", {{"ref", "LocalRolePrefabList/Wehr_0000"}}}, {"position", {1, 2, 3}}});
  ASSERT_NE(aliceRole, nullptr);
  GameObject* bobRole = Spawn(b, "Ranger_0001", {4, 0, 4});
  GameObject* carlRole = Spawn(c, "Wehr_0000", {7, 0, 7});
  ASSERT_TRUE(bobRole && carlRole);
  // Nothing in the action sets a rotation, yet the role ends up with 1 about y, not 0. Bob's
  // device is later checked for the same angles.
  ExpectNear(aliceRole->transform().eulerAngles(), {0, 1, 0});

  // Own roles are fresh copies: the own pools are untouched until others spawn.
  for (Player* p : {&a, &b, &c}) {
    // Spawns from the others may already have moved objects between the lists, so the sum is
    // checked: 3 holds at any moment as long as no object is lost or added.
    EXPECT_EQ(German(*p).activeListPool.size() + German(*p).roleListPool.size(), 3u);
    EXPECT_EQ(American(*p).activeListPool.size() + American(*p).roleListPool.size(), 3u);
  }
  EXPECT_EQ(aliceRole->name(), "Wehr_0000");
  EXPECT_EQ(aliceRole->parent(), nullptr);

  ASSERT_TRUE(PumpUntil([&] {
    return German(b).activeListPool.size() == 2 && American(a).activeListPool.size() == 1 &&
           German(a).activeListPool.size() == 1 && American(c).activeListPool.size() == 1;
  }));
  // The extra frames give late arrivals time to show. Carl's German count is not part of the wait
  // above, and a wrong take from Bob's American pool could otherwise go unseen.
  Pump(3);
  EXPECT_TRUE(American(b).activeListPool.empty());  // Bob's own role came from no pool
  EXPECT_TRUE(German(c).activeListPool.size() == 1);

  // On Bob's device: Alice spawned first, so she has the first German object, Carl the second.
  GameObject* aliceOnB = German(b).activeListPool.at(0).Get();
  GameObject* carlOnB = German(b).activeListPool.at(1).Get();
  EXPECT_EQ(aliceOnB->name(), "g0");
  EXPECT_EQ(carlOnB->name(), "g1");
  EXPECT_TRUE(aliceOnB->activeSelf());
  // An object in use is detached from the pool's root and stands at the top of the scene.
  EXPECT_EQ(aliceOnB->parent(), nullptr);
  ExpectNear(aliceOnB->transform().position(), {1, 2, 3});
  ExpectNear(aliceOnB->transform().eulerAngles(), {0, 1, 0});
  ExpectNear(carlOnB->transform().position(), {7, 0, 7});
  auto aliceViews = aliceRole->GetComponentsInChildren<roomnet::NetworkView>(true);
  auto aliceOnBViews = aliceOnB->GetComponentsInChildren<roomnet::NetworkView>(true);
  ASSERT_EQ(aliceOnBViews.size(), 2u);
  // Both lists run through the hierarchy in the same order, root before "Weapon", so the ids can
  // be paired by index. Looking an id up in Bob's session must lead to the pooled object's view.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(aliceOnBViews[i]->viewId(), aliceViews[i]->viewId());
    EXPECT_EQ(b.conn->session().FindView(aliceViews[i]->viewId()), aliceOnBViews[i]);
  }
  // The pooled view takes the actor number of the player who spawned the role, not of the device
  // that shows it.
  EXPECT_EQ(aliceOnBViews[0]->ownerActor(), a.client().actorNumber());
  EXPECT_EQ(American(a).activeListPool.at(0).Get()->name(), "a0");
  ExpectNear(American(a).activeListPool.at(0).Get()->transform().position(), {4, 0, 4});

  // Alice leaves: her object goes back to the end of the German pool on the others' devices.
  const int aliceView = FirstViewId(*aliceRole);
  // The view id had to be read before this call. Leaving destroys her own role, so aliceRole must
  // not be used from here on.
  ASSERT_TRUE(a.client().LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return German(b).activeListPool.size() == 1 && German(c).activeListPool.empty(); }));
  EXPECT_EQ(Names(German(b).roleListPool), (std::vector<std::string>{"g2", "0000_remote"}));
  EXPECT_EQ(aliceOnB->name(), "0000_remote");
  EXPECT_FALSE(aliceOnB->activeSelf());
  EXPECT_EQ(aliceOnB->parent(), German(b).germanPoolRoot.Get());
  // The ids are cleared on return, so a free object no longer answers to the role it stood for.
  for (auto* v : aliceOnBViews) EXPECT_EQ(v->viewId(), 0);
  EXPECT_EQ(b.conn->session().FindView(aliceView), nullptr);
  // Her side: the own role is destroyed, the remote ones returned.
  ASSERT_TRUE(PumpUntil([&] { return American(a).activeListPool.empty() && German(a).activeListPool.empty(); }));
  Pump(2);
  EXPECT_EQ(a.eng.scene().Find("Wehr_0000"), nullptr);
  // a0 had stood for Bob's role, so it comes back behind a1 and a2 under the pool name.
  EXPECT_EQ(Names(American(a).roleListPool), (std::vector<std::string>{"a1", "a2", "0001_remote"}));
}

TEST_F(RoleSpawnTest, ANameHoldingBothSideMarksIsServedByTheAmericanPool) {
  Player& a = MatchPlayer("alice");
  Player& b = MatchPlayer("bob");
  // Added on Alice's device alone. Bob has no template of this name, so his side has to pick the
  // pool from the name itself.
  Role(a, "Mixed_0000_0001", a.eng.scene().FindIncludingInactive(kLocalRolePrefabListName));
  Join(a, "match");
  Join(b, "match");
  ASSERT_TRUE(Spawn(a, "Mixed_0000_0001", {3, 0, 3}));
  ASSERT_TRUE(PumpUntil([&] { return American(b).activeListPool.size() == 1; }));
  Pump(3);
  EXPECT_TRUE(German(b).activeListPool.empty());
  EXPECT_EQ(American(b).activeListPool[0].Get()->name(), "a0");
}

TEST_F(RoleSpawnTest, ExhaustedPoolAndViewCountMismatchAreLoggedAndTheDeviceCarriesOn) {
  Player& a = MatchPlayer("alice");
  // One German object is too few for the two German spawns below, and one view per American object
  // does not fit Alice's "Ranger_0001", which has two.
  Player& b = MatchPlayer("bob", /*german*/ 1, /*american*/ 2, /*americanViews*/ 1);
  Join(a, "match");
  Join(b, "match");
  ASSERT_TRUE(Spawn(a, "Wehr_0000"));
  ASSERT_TRUE(Spawn(a, "Wehr_0000"));
  ASSERT_TRUE(PumpUntil([&] { return console.Contains("the German pool has no free role object"); }));
  // The failed second spawn must not disturb the first, which still holds the only object.
  EXPECT_EQ(German(b).activeListPool.size(), 1u);

  ASSERT_TRUE(Spawn(a, "Ranger_0001"));
  ASSERT_TRUE(PumpUntil([&] { return console.Contains("differs from the incoming data"); }));
  Pump(3);
  // The object that did not fit is back in its pool, not lost to the side.
  EXPECT_TRUE(American(b).activeListPool.empty());
  // Both objects are free again, so the one taken for the spawn was put back after its views
  // turned out not to match.
  EXPECT_EQ(American(b).roleListPool.size(), 2u);
  for (const auto& h : American(b).roleListPool) EXPECT_FALSE(h.Get()->activeSelf());

  // A spawn in a group Bob does not hear shows nothing and takes nothing.
  ASSERT_TRUE(Spawn(a, "Ranger_0001", {}, 5));
  // No message is expected here, so there is no condition to wait for; a fixed number of frames
  // gives a wrong spawn time to appear.
  Pump(10);
  EXPECT_TRUE(American(b).activeListPool.empty());
  EXPECT_EQ(American(b).roleListPool.size(), 2u);
}

TEST_F(RoleSpawnTest, ARoleSpawnInASceneWithoutPoolsShowsNothingRatherThanACopy) {
  Player& a = MatchPlayer("alice");
  Player& b = AddPlayer("u-bob", "bob");
  b.MakeBridge(Listener("Bridge", {}));
  GameObject& list = b.eng.scene().CreateObject(kLocalRolePrefabListName);
  // Bob does have a template for this name, so a plain copy would be possible. The test shows that
  // a role is not given one when its pool is missing.
  Role(b, "Wehr_0000", &list);
  ASSERT_TRUE(CreateTemplatePool(b.conn->session(), b.eng.scene()));
  Join(a, "match");
  Join(b, "match");
  GameObject* role = Spawn(a, "Wehr_0000");
  ASSERT_NE(role, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return console.Contains("this scene has no German pool"); }));
  Pump(3);
  EXPECT_EQ(b.conn->session().FindView(FirstViewId(*role)), nullptr);
  EXPECT_EQ(b.eng.scene().Find("Wehr_0000"), nullptr);
}

// Four objects are spawned while Bob's scene cannot show the roles. One role and one crate go
// before the match scene loads, so just the other role and the other crate may appear.
TEST_F(RoleSpawnTest, ObjectsThatCameBeforeTheMatchSceneAreShownOnceItLoadsWithoutWhatWentMeanwhile) {
  // Bob is in the match room while still in a scene with a bridge and no pools.
  Player& b = AddPlayer("u-bob", "bob");
  b.MakeBridge(Listener("Bridge", {}));
  b.eng.RegisterScene("match", [this, &b](engine::Scene& scene) {
    MatchScene(b);
    // The crate joins the list after MatchScene has already read it, so CreateTemplatePool runs
    // once more below to make the crate known.
    GameObject& crate = scene.CreateObject("Crate", scene.FindIncludingInactive(kLocalRolePrefabListName));
    crate.SetActive(false);
    crate.AddComponent<roomnet::NetworkView>();
    CreateTemplatePool(b.conn->session(), scene);
  });
  Player& a = MatchPlayer("alice");
  Player& c = MatchPlayer("carl");
  GameObject& crateTemplate = c.eng.scene().CreateObject("Crate", &c.eng.scene().CreateObject("Props"));
  crateTemplate.SetActive(false);
  crateTemplate.AddComponent<roomnet::NetworkView>();
  // Bob joins before anything is spawned, so the spawns reach him while his scene still has no
  // pools.
  Join(b, "match");
  Join(a, "match");
  Join(c, "match");

  GameObject* aliceRole = Spawn(a, "Wehr_0000", {1, 0, 1});
  GameObject* carlRole = Spawn(c, "Ranger_0001", {5, 0, 5});
  GameObject* keptCrate = FerroxInstantiate(c.conn->session(), &crateTemplate, {3, 0, 3}, engine::Quat(1, 0, 0, 0), 0);
  GameObject* goneCrate = FerroxInstantiate(c.conn->session(), &crateTemplate, {4, 0, 4}, engine::Quat(1, 0, 0, 0), 0);
  ASSERT_TRUE(aliceRole && carlRole && keptCrate && goneCrate);
  const int aliceView = FirstViewId(*aliceRole), carlView = FirstViewId(*carlRole);
  const int keptView = FirstViewId(*keptCrate), goneView = FirstViewId(*goneCrate);
  // Both messages prove that the role spawns had reached Bob and were being held. Without this
  // wait Alice might leave first, and the removal of a held object would go untested.
  ASSERT_TRUE(PumpUntil([&] {
    return console.Contains("waits: this scene has no German pool") &&
           console.Contains("waits: this scene has no American pool");
  }));

  // Meanwhile Alice leaves, Carl destroys one crate and moves on.
  ASSERT_TRUE(c.conn->session().Destroy(*goneCrate));
  ASSERT_TRUE(a.client().LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return b.client().room()->players.size() == 2; }));
  // The role moves while Bob cannot show it yet. He must later see it at 6, 0, 6 and not at its
  // spawn position of 5, 0, 5.
  carlRole->transform().SetPosition({6, 0, 6});
  Pump(10);

  b.eng.LoadScene("match");
  ASSERT_TRUE(PumpUntil([&] { return American(b).activeListPool.size() == 1; }));
  Pump(5);
  roomnet::NetworkSession& session = b.conn->session();
  // Loading the scene has already shown what was held, so nothing is left to show. Asking again,
  // here and through CreateTemplatePool, must not produce the role a second time.
  EXPECT_EQ(session.ShowMissingObjects(), 0);
  EXPECT_TRUE(CreateTemplatePool(session, b.eng.scene()));
  Pump(5);

  // Exactly Carl's role, from the American pool, and the crate still there.
  ASSERT_EQ(American(b).activeListPool.size(), 1u);
  GameObject* carlOnB = American(b).activeListPool[0].Get();
  EXPECT_EQ(carlOnB->name(), "a0");
  EXPECT_TRUE(carlOnB->activeSelf());
  ASSERT_NE(session.FindView(carlView), nullptr);
  EXPECT_EQ(&session.FindView(carlView)->gameObject(), carlOnB);
  EXPECT_TRUE(German(b).activeListPool.empty());
  // Alice's held role was dropped without ever taking an object, so the German pool is still full.
  EXPECT_EQ(German(b).roleListPool.size(), 3u);
  EXPECT_EQ(session.FindView(aliceView), nullptr);
  EXPECT_EQ(session.FindView(goneView), nullptr);
  ASSERT_NE(session.FindView(keptView), nullptr);
  EXPECT_EQ(session.FindView(keptView)->gameObject().name(), "Crate");
  int crates = 0;
  // Counting the scene's roots leaves out the template, which has the same name but sits under the
  // list.
  for (GameObject* o : b.eng.scene().roots()) crates += o->name() == "Crate";
  EXPECT_EQ(crates, 1);
  EXPECT_FALSE(console.Contains("aborted: this scene has no"));

  // The streams that follow move it.
  ExpectNear(carlOnB->transform().position(), {6, 0, 6});
  carlRole->transform().SetPosition({9, 0, 2});
  // Waiting on x is enough to know the new position has come in, since it was 6 before; the next
  // line checks the rest.
  ASSERT_TRUE(PumpUntil([&] { return std::abs(carlOnB->transform().position().x - 9) < 1e-3f; }));
  ExpectNear(carlOnB->transform().position(), {9, 0, 2});
}

TEST_F(RoleSpawnTest, OtherTemplatesAreCopiedAndDestroyedTheOrdinaryWay) {
  Player& a = MatchPlayer("alice");
  Player& b = MatchPlayer("bob");
  for (Player* p : {&a, &b}) {
    GameObject& t = p->eng.scene().CreateObject("Crate", &p->eng.scene().CreateObject("Props"));
    t.SetActive(false);
    t.AddComponent<roomnet::NetworkView>();
    // The crate sits under "Props", outside the role list, so CreateTemplatePool does not pick it
    // up and it is registered by hand.
    p->conn->session().AddRemoteTemplate("Crate", t);
  }
  Join(a, "match");
  Join(b, "match");
  GameObject* crate = FerroxInstantiate(a.conn->session(), a.eng.scene().FindIncludingInactive("Props/Crate"),
                                        {2, 0, 0}, engine::Quat(1, 0, 0, 0), 0);
  ASSERT_NE(crate, nullptr);
  const int id = FirstViewId(*crate);
  ASSERT_TRUE(PumpUntil([&] { return b.conn->session().FindView(id) != nullptr; }));
  // This reference is good only until Alice destroys the crate; after that the test goes by id and
  // name.
  GameObject& copy = b.conn->session().FindView(id)->gameObject();
  EXPECT_EQ(copy.name(), "Crate");
  EXPECT_EQ(copy.parent(), nullptr);
  EXPECT_TRUE(copy.activeSelf());
  EXPECT_TRUE(German(b).activeListPool.empty());
  EXPECT_TRUE(American(b).activeListPool.empty());

  ASSERT_TRUE(a.conn->session().Destroy(*crate));
  ASSERT_TRUE(PumpUntil([&] { return b.conn->session().FindView(id) == nullptr; }));
  Pump(2);
  EXPECT_EQ(b.eng.scene().Find("Crate"), nullptr);
  EXPECT_EQ(German(b).roleListPool.size(), 3u);
  EXPECT_EQ(American(b).roleListPool.size(), 3u);
}

TEST_F(RoleSpawnTest, SpawnActionPlacesAtTheSpawnPointAndStoresNoneWhenTheSpawnFails) {
  Player& a = MatchPlayer("alice");
  GameObject& point = a.eng.scene().CreateObject("SpawnA");
  point.transform().SetPosition({10, 0, -5});
  point.transform().SetEulerAngles({0, 90, 0});
  GameObject& bare = a.eng.scene().CreateObject("NoView");  // carries no networked view

  // Not in a room yet.
  console.Clear();
  EXPECT_EQ(RunSpawnAction(a, {{"templateObject", {{"ref", "LocalRolePrefabList/Wehr_0000"}}}}), nullptr);
  EXPECT_TRUE(console.Contains("\"Wehr_0000\": the client should be in a room. Current state: "));

  Join(a, "match");
  GameObject* atPoint = RunSpawnAction(a, {{"templateObject", {{"ref", "LocalRolePrefabList/Wehr_0000"}}},
                                           {"spawnPoint", {{"ref", "SpawnA"}}},
                                           {"position", {0, 1, 0}}});
  ASSERT_NE(atPoint, nullptr);
  // The position is added to the spawn point: 10, 0, -5 plus 0, 1, 0 gives 10, 1, -5. The offset
  // points straight up, so the point's turn about y would not change it either way.
  ExpectNear(atPoint->transform().position(), {10, 1, -5});
  ExpectNear(atPoint->transform().eulerAngles(), {0, 90, 0});
  GameObject* turned = RunSpawnAction(a, {{"templateObject", {{"ref", "LocalRolePrefabList/Wehr_0000"}}},
                                          {"spawnPoint", {{"ref", "SpawnA"}}},
                                          {"rotation", {0, 45, 0}}});
  ASSERT_NE(turned, nullptr);
  ExpectNear(turned->transform().position(), {10, 0, -5});
  // A given rotation replaces the spawn point's: the result is 45, not 90 plus 45.
  ExpectNear(turned->transform().eulerAngles(), {0, 45, 0});

  console.Clear();
  EXPECT_EQ(RunSpawnAction(a, {{"templateObject", {{"ref", "NoView"}}}}), nullptr);
  EXPECT_TRUE(console.Contains("\"NoView\": the template must carry a NetworkView"));
  EXPECT_EQ(FerroxInstantiate(a.conn->session(), nullptr, {}, engine::Quat(1, 0, 0, 0), 0), nullptr);
  EXPECT_TRUE(console.Contains("the template is missing"));
  (void)bare;
  // Alice's own spawns were copies, so her pool has given nothing away.
  EXPECT_TRUE(German(a).activeListPool.empty());
}

// The session keeps two tables, one for what this player spawns and one for what others spawn. The
// spawn table is emptied and refilled from the list, while the remote table just gains the names
// it lacks.
TEST_F(RoleSpawnTest, CreateTemplatePoolRefillsOnlyTheSpawnTable) {
  Player& a = AddPlayer("u1", "alice");
  roomnet::NetworkSession& s = a.conn->session();
  GameObject& old = a.eng.scene().CreateObject("Old_0000");
  GameObject& otherRanger = a.eng.scene().CreateObject("Ranger_0001");
  s.AddSpawnTemplate("Old_0000", old);
  s.AddRemoteTemplate("Old_0000", old);
  s.AddRemoteTemplate("Ranger_0001", otherRanger);
  EXPECT_FALSE(CreateTemplatePool(s, a.eng.scene()));  // no list in this scene yet

  GameObject& list = a.eng.scene().CreateObject(kLocalRolePrefabListName);
  GameObject& wehr = Role(a, "Wehr_0000", &list);
  GameObject& ranger = Role(a, "Ranger_0001", &list);
  Role(a, "Wehr_0000", &list);  // a second child of the same name: the first one counts
  ASSERT_TRUE(CreateTemplatePool(s, a.eng.scene()));
  EXPECT_EQ(s.FindSpawnTemplate("Old_0000"), nullptr);
  EXPECT_EQ(s.FindRemoteTemplate("Old_0000"), &old);  // the remote table keeps what it had
  EXPECT_EQ(s.FindSpawnTemplate("Wehr_0000"), &wehr);
  EXPECT_EQ(s.FindRemoteTemplate("Wehr_0000"), &wehr);
  EXPECT_EQ(s.FindSpawnTemplate("Ranger_0001"), &ranger);
  // A remote entry set earlier is not overwritten, so the same name now leads to different objects
  // in the two tables.
  EXPECT_EQ(s.FindRemoteTemplate("Ranger_0001"), &otherRanger);
}

}  // namespace
}  // namespace ferrox::session::test
