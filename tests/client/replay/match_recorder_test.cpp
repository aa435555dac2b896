// A match of three players in one process against the room server, each with
// a recorder beside its match flow: the master alone records, and reading its
// file back gives the players with their sides, each one's position as the
// master showed it at the streamed times, the deaths with their killers, the
// respawn, the phases and a final score equal to the scoreboard; a picture
// of the match lies next to it. Late joiners, leavers and shots go in too,
// and when the master leaves the new master records the rest of the match.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "client/combat/explosives.h"
#include "client/match/match_flow.h"
#include "client/replay/match_recorder.h"
#include "client/replay/replay_reader.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/voice/voice_recorder.h"
#include "engine/physics/collider.h"
#include "tests/client/spawn/match_roles_fixture.h"

namespace ferrox::replay {
namespace {

namespace fs = std::filesystem;
using engine::GameObject;
using session::test::Player;

class MatchRecorderTest : public spawn::test::MatchRolesFixture {
 protected:
  void SetUp() override {
    MatchRolesFixture::SetUp();
    dir = fs::path(::testing::TempDir()) / ("ferrox-recorder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    settings.killLimit = 2;
    settings.timeLimit = 120;
    settings.warmUp = 0.5f;
    settings.scoreboardSeconds = 0.5f;
    settings.minPlayers = 2;
    settings.expectedPlayers = 3;
    settings.gatherSeconds = 30;
  }
  void TearDown() override {
    MatchRolesFixture::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  /// A player of the match scene with its match flow and recorder, in the room.
  Player& Enter(const std::string& nick) {
    Player& p = MatchPlayer(nick, "");
    GameObject& wall = p.eng.scene().CreateObject("Wall");
    wall.transform().SetPosition({0, 1, 0});
    wall.AddComponent<engine::BoxCollider>().size = {10, 2, 1};
    GameObject& o = p.eng.scene().CreateObject(match::kMatchFlowName);
    o.SetActive(false);
    o.AddComponent<roomnet::NetworkView>().SetNetworkIds(2, 0, 0, false);
    o.AddComponent<match::MatchFlow>().defaults = settings;
    auto& rec = o.AddComponent<MatchRecorder>();
    rec.folder = dir.string();
    rec.pictureWidth = 200;
    o.SetActive(true);
    flows[&p] = o.GetComponent<match::MatchFlow>();
    recorders[&p] = &rec;
    Join(p, "match");
    p.onEnter();
    machines[&p]->machine().SendEvent("GO");
    EXPECT_TRUE(PumpUntil([&] { return State(p) == "InPlay"; })) << State(p);
    return p;
  }
  bool AllIn(match::MatchPhase ph) {
    for (auto& [p, f] : flows)
      if (f->phase() != ph) return false;
    return true;
  }
  /// `victim`'s own role dies, last hit by `killer` a moment ago.
  void Kill(Player& victim, Player& killer) {
    GameObject* role = Own(victim);
    ASSERT_NE(role, nullptr);
    auto* net = role->GetComponent<combat::CombatNet>();
    net->lastHitBy = killer.client().actorNumber();
    net->lastHitAt = victim.eng.time().time;
    role->GetComponent<combat::playercontroller>()->hitpoints = 0;
  }
  std::vector<fs::path> Files(const char* ext) {
    std::vector<fs::path> out;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path());
    return out;
  }

  fs::path dir;
  match::MatchSettings settings;
  std::map<Player*, match::MatchFlow*> flows;
  std::map<Player*, MatchRecorder*> recorders;
};

TEST_F(MatchRecorderTest, TheMastersFileHoldsPlayersPosesDeathsAndTheFinalScore) {
  Player& alice = Enter("alice");  // German, the master
  Player& bob = Enter("bob");      // American
  Player& carol = Enter("carol");  // German
  ASSERT_TRUE(PumpUntil([&] { return AllIn(match::MatchPhase::Round); }, 2000));
  ASSERT_EQ(recorders[&alice]->state(), MatchRecorder::State::Recording);
  EXPECT_EQ(recorders[&bob]->state(), MatchRecorder::State::Waiting) << "one file a match: the master's";
  const int a = alice.client().actorNumber(), b = bob.client().actorNumber(), c = carol.client().actorNumber();

  // bob walks +x at 2 m/s; the master shows him a little in the past.
  GameObject& walker = *Own(bob);
  const engine::Vec3 start = walker.transform().position();
  std::vector<std::pair<double, float>> truth;  // recording time -> bob's own x
  const double walkFrom = recorders[&alice]->recordingTime();
  for (int frame = 0; frame < 100; ++frame) {
    walker.transform().SetPosition({start.x + 0.02f * float(frame + 1), start.y, start.z});
    Pump();
    truth.emplace_back(recorders[&alice]->recordingTime(), walker.transform().position().x);
  }
  const double walkTo = recorders[&alice]->recordingTime();
  const engine::Vec3 aliceAt = Own(alice)->transform().position();

  // carol kills bob; bob, respawned, kills alice; carol kills bob again: 2 to 1.
  Kill(bob, carol);
  ASSERT_TRUE(PumpUntil([&] { return flows[&alice]->scoreboard().deaths().size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "InPlay" && Own(bob); }));
  Pump(10);
  Kill(alice, bob);
  ASSERT_TRUE(PumpUntil([&] { return flows[&alice]->scoreboard().deaths().size() == 2; }));
  Kill(bob, carol);
  ASSERT_TRUE(PumpUntil([&] { return flows[&alice]->phase() >= match::MatchPhase::Over; }));
  ASSERT_TRUE(PumpUntil([&] { return recorders[&alice]->state() == MatchRecorder::State::Done; }));

  ASSERT_EQ(Files(".replay").size(), 1u);
  const fs::path file = recorders[&alice]->file();
  EXPECT_EQ(Files(".replay").front(), file);
  std::string error;
  auto r = ReadReplayFile(file, error);
  ASSERT_TRUE(r) << error;
  EXPECT_TRUE(r->stopped.empty()) << r->stopped;
  EXPECT_EQ(r->header.room, "match");
  EXPECT_EQ(r->header.sendRate, float(alice.client().sendRate()));
  ASSERT_EQ(r->header.map.size(), 1u) << "the colliders of the scene";
  EXPECT_EQ(r->header.map[0].name, "Wall");

  std::map<int, PlayerInfo> players;
  for (const auto& p : r->players) players[p.id] = p;
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[a].name, "alice");
  EXPECT_EQ(players[a].side, Side::German);
  EXPECT_EQ(players[b].name, "bob");
  EXPECT_EQ(players[b].side, Side::American);
  EXPECT_EQ(players[c].side, Side::German);

  // Poses at the send rate, each player's where the master showed it.
  int walkFrames = 0;
  for (const PoseFrame& f : r->frames) {
    if (f.t < walkFrom + 0.3 || f.t > walkTo) continue;
    ++walkFrames;
    const Pose* bobPose = nullptr;
    const Pose* alicePose = nullptr;
    for (const Pose& p : f.poses) {
      if (p.id == b) bobPose = &p;
      if (p.id == a) alicePose = &p;
    }
    ASSERT_TRUE(bobPose && alicePose) << "t=" << f.t;
    float trueX = start.x;
    for (const auto& [t, x] : truth)
      if (t <= f.t + 1e-6) trueX = x;
    EXPECT_LE(bobPose->x, trueX + 0.01f) << "t=" << f.t;
    EXPECT_GE(bobPose->x, trueX - 0.6f) << "t=" << f.t << ": shown a little in the past, not far";
    EXPECT_NEAR(bobPose->z, start.z, 0.01f);
    EXPECT_TRUE(bobPose->alive);
    EXPECT_NEAR(alicePose->x, aliceAt.x, 0.01f);
    EXPECT_NEAR(alicePose->z, aliceAt.z, 0.01f);
  }
  const double rate = alice.client().sendRate();
  EXPECT_NEAR(walkFrames, (walkTo - walkFrom - 0.3) * rate, 3) << "one frame a send interval";

  // The deaths in order, with their killers, where each victim was.
  ASSERT_EQ(r->deaths.size(), 3u);
  EXPECT_EQ(r->deaths[0].victim, b);
  EXPECT_EQ(r->deaths[0].killer, c);
  EXPECT_NEAR(r->deaths[0].x, start.x + 2.0f, 0.7f);
  EXPECT_EQ(r->deaths[1].victim, a);
  EXPECT_EQ(r->deaths[1].killer, b);
  EXPECT_NEAR(r->deaths[1].z, aliceAt.z, 0.01f);
  EXPECT_EQ(r->deaths[2].victim, b);
  ASSERT_GE(r->respawns.size(), 1u);
  EXPECT_EQ(r->respawns[0].id, b);
  EXPECT_GT(r->respawns[0].t, r->deaths[0].t);

  // The final score is the scoreboard's.
  ASSERT_FALSE(r->scores.empty());
  const Score& last = r->scores.back();
  const match::Scoreboard& board = flows[&alice]->scoreboard();
  EXPECT_EQ(last.germanKills, board.SideTotal(match::kGerman).kills);
  EXPECT_EQ(last.americanKills, board.SideTotal(match::kAmerican).kills);
  EXPECT_EQ(last.germanKills, 2);
  EXPECT_EQ(last.americanKills, 1);
  std::map<int, std::pair<int, int>> lines;
  for (const auto& l : last.lines) lines[l.id] = {l.kills, l.deaths};
  EXPECT_EQ(lines[a], std::make_pair(0, 1));
  EXPECT_EQ(lines[b], std::make_pair(1, 2));
  EXPECT_EQ(lines[c], std::make_pair(2, 0));

  std::vector<std::string> phases;
  for (const auto& p : r->phases) phases.push_back(p.name);
  EXPECT_EQ(phases, (std::vector<std::string>{"warmup", "round", "end"}));
  EXPECT_EQ(r->phases.back().winner, int(Side::German));

  // The picture beside it.
  EXPECT_EQ(recorders[&alice]->picture(), PicturePathFor(file));
  std::ifstream png(recorders[&alice]->picture(), std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(MatchRecorderTest, LateJoinersLeaversShotsAndASecondFileFromTheNewMaster) {
  Player& alice = Enter("alice");  // German, the master
  Player& bob = Enter("bob");      // American
  Player& carol = Enter("carol");  // German
  ASSERT_TRUE(PumpUntil([&] { return AllIn(match::MatchPhase::Round); }, 2000));
  const int a = alice.client().actorNumber(), b = bob.client().actorNumber(), c = carol.client().actorNumber();

  // bob's shot as his copies hear it: two rays, one astray, carol struck for 35.
  const engine::Vec3 from = Own(bob)->transform().position(), to = Own(carol)->transform().position();
  ASSERT_TRUE(Own(bob)->GetComponent<session::MachineNetObjectProxy>()->SendObjectValues(
      roomnet::TargetGroup::Others, "combatShot",
      {engine::Value(false), engine::Value(from),
       engine::Value(engine::Value::Array{engine::Value(from + engine::Vec3(30, 0, 0)), engine::Value(to)}),
       engine::Value("Rifle"), engine::Value(engine::Value::Array{engine::Value(c)}),
       engine::Value(engine::Value::Array{engine::Value(35.0f)})}));
  Pump(20);
  // alice holds the talk button for a second.
  GameObject& mic = alice.eng.scene().CreateObject("VoiceObject");
  auto& voice = mic.AddComponent<voice::VoiceRecorder>();
  voice.source = "silence";
  voice.SetEnabled(true);
  voice.SetTransmit(true);
  const double talkFrom = recorders[&alice]->recordingTime();
  Pump(100);
  voice.SetTransmit(false);
  const double talkTo = recorders[&alice]->recordingTime();
  Pump(50);
  // A barrel's blast, credited to no one, away from everybody.
  GameObject& blast = alice.eng.scene().CreateObject("BarrelExplosion");
  blast.transform().SetPosition({5, 0.5f, 5});
  auto& force = blast.AddComponent<combat::explosionForce>();
  force.creditOwner = false;
  force.radius = 2;
  Pump(20);

  // dave comes late and goes again; then the master leaves mid-round.
  const double joinedAfter = recorders[&alice]->recordingTime();
  Player& dave = Enter("dave");
  const int d = dave.client().actorNumber();
  ASSERT_TRUE(PumpUntil([&] { return flows[&alice]->scoreboard().players().size() == 4; }));
  Pump(20);
  flows.erase(&dave);
  ASSERT_TRUE(dave.client().LeaveRoom());
  Pump(20);
  const fs::path first = recorders[&alice]->file();
  flows.erase(&alice);
  ASSERT_TRUE(alice.client().LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return recorders[&alice]->state() == MatchRecorder::State::Done; }));
  ASSERT_TRUE(PumpUntil([&] {
    return recorders[&bob]->state() == MatchRecorder::State::Recording ||
           recorders[&carol]->state() == MatchRecorder::State::Recording;
  }));
  Player& master = bob.client().isMasterClient() ? bob : carol;
  EXPECT_NE(recorders[&master]->file(), first);

  // The rest of the round: carol kills bob twice.
  Kill(bob, carol);
  ASSERT_TRUE(PumpUntil([&] { return flows[&carol]->scoreboard().deaths().size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return State(bob) == "InPlay" && Own(bob); }));
  Pump(10);
  Kill(bob, carol);
  ASSERT_TRUE(PumpUntil([&] { return recorders[&master]->state() == MatchRecorder::State::Done; }));
  EXPECT_EQ(Files(".replay").size(), 2u);
  EXPECT_EQ(Files(".png").size(), 2u) << "a picture of each file";

  std::string error;
  auto r1 = ReadReplayFile(first, error);
  ASSERT_TRUE(r1) << error;
  std::map<int, double> joined;
  for (const auto& p : r1->players) joined[p.id] = p.t;
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_GE(joined[d], joinedAfter) << "dave when he came";
  EXPECT_EQ(r1->players.back().name, "dave");
  EXPECT_EQ(r1->players.back().side, Side::American) << "the emptier side";
  ASSERT_EQ(r1->left.size(), 1u) << "the master's own leaving ends the file before it";
  EXPECT_EQ(r1->left[0].id, d);
  EXPECT_GT(r1->left[0].t, joined[d]);
  ASSERT_EQ(r1->shots.size(), 2u) << "a line a ray";
  EXPECT_EQ(r1->shots[0].hit, 0) << "the ray astray";
  EXPECT_NEAR(r1->shots[0].toX, from.x + 30, 0.01f);
  const Shot& shot = r1->shots[1];
  EXPECT_EQ(shot.shooter, b);
  EXPECT_EQ(shot.weapon, "Rifle");
  EXPECT_EQ(shot.hit, c);
  EXPECT_FLOAT_EQ(shot.damage, 35);
  EXPECT_NEAR(shot.toZ, to.z, 0.01f);
  EXPECT_NEAR(shot.fromX, from.x, 0.01f);
  ASSERT_EQ(r1->voice.size(), 2u);
  EXPECT_EQ(r1->voice[0].id, a);
  EXPECT_TRUE(r1->voice[0].talking);
  EXPECT_NEAR(r1->voice[0].t, talkFrom, 0.1);
  EXPECT_FALSE(r1->voice[1].talking);
  EXPECT_NEAR(r1->voice[1].t, talkTo, 0.4) << "silent a moment after the button";
  ASSERT_EQ(r1->explosions.size(), 1u) << "seen once, though it lasts";
  EXPECT_EQ(r1->explosions[0].kind, "barrel");
  EXPECT_EQ(r1->explosions[0].by, 0);
  EXPECT_NEAR(r1->explosions[0].x, 5, 0.01f);
  EXPECT_NEAR(r1->explosions[0].radius, 2, 0.01f);
  for (const auto& p : r1->phases) EXPECT_NE(p.name, "end") << "alice left before the end";

  // The new master's file: the players still there, from the round on, to the end.
  auto r2 = ReadReplayFile(recorders[&master]->file(), error);
  ASSERT_TRUE(r2) << error;
  std::set<int> ids;
  for (const auto& p : r2->players) {
    ids.insert(p.id);
    EXPECT_NEAR(p.t, 0, 0.05) << "known from the start of the file";
  }
  EXPECT_EQ(ids, (std::set<int>{b, c}));
  ASSERT_FALSE(r2->phases.empty());
  EXPECT_EQ(r2->phases.front().name, "round");
  EXPECT_EQ(r2->phases.back().name, "end");
  EXPECT_EQ(r2->phases.back().winner, int(Side::German));
  ASSERT_EQ(r2->deaths.size(), 2u);
  EXPECT_EQ(r2->deaths[0].killer, c);
  ASSERT_FALSE(r2->scores.empty());
  EXPECT_EQ(r2->scores.back().germanKills, 2);
}

}  // namespace
}  // namespace ferrox::replay
