// Three players in one match room, in-process against the room server: the
// master gives the sides (balanced, team-mates together), each spawns its own
// role at a spawn point of its side, the others see it on the right side's
// pooled object, moving smoothly at the streamed positions with its hit
// points and stance; a death lays the dead body everywhere, sends the role
// back to its pool and respawns it; a player who leaves goes back to the pool.
#include "tests/client/spawn/match_roles_fixture.h"

namespace ferrox::spawn {
namespace {

using engine::GameObject;
using session::test::Player;
using MatchRolesTest = test::MatchRolesFixture;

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

// A body lies on every device of the room when its role dies; players who
// arrive later see it too, for the time it has left, and not once it is gone.
TEST_F(MatchRolesTest, PlayersArrivingLateSeeTheBodiesStillLying) {
  bodyLifetime = 2;
  Player& alice = MatchPlayer("alice", "");
  Player& bob = MatchPlayer("bob", "");
  for (Player* p : {&alice, &bob}) {
    Join(*p, "match");
    p->onEnter();
    machines[p]->machine().SendEvent("GO");
    ASSERT_TRUE(PumpUntil([&] { return State(*p) == "InPlay"; })) << State(*p);
  }
  GameObject& role = *Own(bob);
  role.transform().SetPosition({3, 0, 7});
  Pump(10);
  role.GetComponent<combat::playercontroller>()->hitpoints = 0;
  ASSERT_TRUE(PumpUntil([&] { return Bodies(alice) == 1; }));

  Pump(50);  // half a second after the death
  Player& carol = MatchPlayer("carol", "");
  Join(carol, "match");
  Pump(3);
  ASSERT_EQ(Bodies(carol), 1) << "the body still lying";
  GameObject* body = carol.eng.scene().FindGameObjectsWithTag("Body").front();
  EXPECT_LT(glm::distance(body->transform().position(), engine::Vec3(3, 0, 7)), 0.5f);
  const float left = body->GetComponent<DeadBody>()->lifetime;
  EXPECT_LT(left, 1.6f) << "for the time it has left";
  EXPECT_GT(left, 1.2f);
  EXPECT_EQ(Bodies(alice), 1) << "those who saw it die lay it once";

  Pump(170);  // past the body's lifetime
  EXPECT_EQ(Bodies(carol), 0);
  EXPECT_EQ(Bodies(alice), 0);
  Player& dave = MatchPlayer("dave", "");
  Join(dave, "match");
  Pump(3);
  EXPECT_EQ(Bodies(dave), 0) << "a body whose time is up is not laid";
}

// The lobby's way in: a player in the match room before its match scene has
// loaded hears the others' roles spawn with no pool to take them; they wait
// and show once the scene's pools are there, unless removed meanwhile.
TEST_F(MatchRolesTest, RolesSpawnedBeforeTheSceneLoadsShowOnceItHas) {
  Player& alice = MatchPlayer("alice", "");
  Player& carol = MatchPlayer("carol", "");
  for (Player* p : {&alice, &carol}) {
    Join(*p, "match");
    p->onEnter();
    machines[p]->machine().SendEvent("GO");
    ASSERT_TRUE(PumpUntil([&] { return State(*p) == "InPlay"; })) << State(*p);
  }
  Player& bob = BarePlayer("bob");
  Join(bob, "match");
  Pump(20);
  ASSERT_TRUE(console.Contains("waits: this scene has no German pool"));
  // carol's role goes while bob's scene is still loading; alice's stays.
  const int carolView = Own(carol)->GetComponent<roomnet::NetworkView>()->viewId();
  ASSERT_TRUE(carol.client().LeaveRoom());
  Pump(20);

  MatchPieces(bob, "");
  bob.onEnter();
  Pump(5);
  ASSERT_NE(CopyOf(bob, alice), nullptr) << "alice's role, from the pool, once there is one";
  EXPECT_EQ(CopyOf(bob, alice)->name(), "g0");
  EXPECT_EQ(bob.conn->session().FindView(carolView), nullptr) << "carol's went before the scene came";
  EXPECT_EQ(session::GermanRoleManager::For(bob.eng.scene())->activeListPool.size(), 1u);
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
