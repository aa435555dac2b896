// A whole match between players in one process: an in-process room server,
// the real account server as a child process. Each player's own device
// reports its deaths, as its combat layer would; the master fixes the sides,
// runs the round to its kill or time limit, submits every player's result
// and sends everyone back to the lobby; the ranking shows the kills.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <thread>

#include "client/combat/combat_net.h"
#include "client/combat/playercontroller.h"
#include "client/core/game_app.h"
#include "client/match/match_flow.h"
#include "client/net/net_mgr.h"
#include "client/net/net_socket.h"
#include "client/session/session_fixture.h"
#include "tests/services/account/account_peer.h"
#include "tests/services/account/server_process.h"

namespace ferrox::match {
namespace {

using account::testing::AccountPeer;
using account::testing::ServerProcess;
using session::test::Listener;
using session::test::Player;

const std::vector<std::string> kPhaseEvents = {"MATCH / GATHER", "MATCH / WARM UP", "MATCH / ROUND", "MATCH / OVER",
                                               "MATCH / LOBBY"};

class MatchFlowTest : public session::test::SessionFixture {
 protected:
  void SetUp() override {
    globalEvents = kPhaseEvents;
    dir = ::testing::TempDir() + "ferrox-match-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    account = std::make_unique<ServerProcess>(dir + "/acc.db", dir + "/acc.log");
    ASSERT_NE(account->Port(), 0) << account->FirstLine();
    peer = std::make_unique<AccountPeer>(account->Port());
    StartServer();
    settings.killLimit = 3;
    settings.timeLimit = 60;
    settings.warmUp = 0.5f;
    settings.scoreboardSeconds = 0.5f;
    settings.minPlayers = 2;
    settings.expectedPlayers = 4;
    settings.gatherSeconds = 30;
  }
  void TearDown() override {
    flows.clear();
    SessionFixture::TearDown();
    NetMgr::instance().Shutdown();
    account.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  /// A signed-up account in the room "match" on `side`; the first one's
  /// scene holds the application object that points at the account server.
  Player& AddMatchPlayer(const std::string& nick, const char* side) {
    const std::uint32_t uid = peer->NewPlayer("acct" + nick, nick);
    Player& p = AddPlayer(std::to_string(uid), nick);
    p.MakeBridge(Listener("Bridge", kPhaseEvents), false);
    p.bridge->debug = false;
    if (players.size() == 1) {
      auto& app = p.eng.scene().CreateObject("App").AddComponent<GameApp>();
      app.host = "127.0.0.1";
      app.port = account->Port();
    }
    engine::GameObject& o = p.eng.scene().CreateObject(kMatchFlowName);
    o.SetActive(false);
    o.AddComponent<roomnet::NetworkView>().SetNetworkIds(2, 0, 0, false);
    MatchFlow& f = o.AddComponent<MatchFlow>();
    f.defaults = settings;
    o.SetActive(true);
    flows.push_back(&f);
    uids.push_back(uid);
    nicks[uid] = nick;
    EXPECT_TRUE(p.conn->Connect(Address()));
    EXPECT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
    roomnet::RoomOptions options;
    options.maxPlayers = 8;
    options.publishUserId = true;
    EXPECT_TRUE(p.client().JoinOrCreateRoom("match", options));
    EXPECT_TRUE(PumpUntil([&] { return p.client().inRoom(); }));
    p.client().SetLocalPlayerProperties({{prop::kSide, roomnet::Value(side)}});
    return p;
  }
  std::string Describe() {
    std::string out;
    for (std::size_t i = 0; i < flows.size(); ++i)
      out += "player " + std::to_string(i) + ": " + PhaseName(flows[i]->phase()) +
             (players[i]->client().isMasterClient() ? " (master)" : "") +
             (players[i]->client().inRoom() ? " in room" : "") + "\n" + flows[i]->scoreboard().Table();
    return out;
  }
  /// A role of player `i`'s own, as the spawn would place it.
  engine::GameObject& OwnRole(std::size_t i) {
    Player& p = *players[i];
    engine::GameObject& o = p.eng.scene().CreateObject("playerController");
    o.SetActive(false);
    auto& view = o.AddComponent<roomnet::NetworkView>();
    view.SetNetworkIds(p.client().AllocateViewId(), 0, 0, true);
    p.conn->session().RegisterView(view);
    o.AddComponent<combat::playercontroller>();
    o.AddComponent<combat::CombatNet>();
    o.SetActive(true);
    return o;
  }
  /// PumpUntil at the pace of the clock it simulates: the account server's
  /// answers come in real time, and the master waits for them only so long
  /// in match time.
  bool PumpPaced(const std::function<bool()>& done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  int Actor(std::size_t i) { return players[i]->client().actorNumber(); }
  bool AllIn(MatchPhase ph) {
    for (std::size_t i = 0; i < flows.size(); ++i)
      if (players[i]->client().inRoom() && flows[i]->phase() != ph) return false;
    return true;
  }
  std::uint32_t RankKills(std::uint32_t uid) {
    for (std::uint32_t page = 1; page <= 3; ++page)
      for (const auto& e : peer->Page(page))
        if (e.nick() == nicks[uid]) return e.killcount();
    return 0;
  }

  std::string dir;
  std::unique_ptr<ServerProcess> account;
  std::unique_ptr<AccountPeer> peer;
  MatchSettings settings;
  std::vector<MatchFlow*> flows;
  std::vector<std::uint32_t> uids;
  std::map<std::uint32_t, std::string> nicks;
};

TEST_F(MatchFlowTest, RoundToTheKillLimitThenResultsRankingAndLobby) {
  AddMatchPlayer("anna", kGerman);
  AddMatchPlayer("bert", kGerman);
  AddMatchPlayer("carl", kAmerican);
  AddMatchPlayer("dora", kAmerican);
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Round); }, 2000));
  for (MatchFlow* f : flows) EXPECT_EQ(f->scoreboard().players().size(), 4u);
  EXPECT_EQ(flows[2]->LocalSide(), kAmerican);

  // A death reported by anyone but its victim is dropped.
  players[1]
      ->eng.scene()
      .Find(kMatchFlowName)
      ->GetComponent<roomnet::NetworkView>()
      ->Rpc(MatchFlow::kDeathRpc, roomnet::TargetGroup::All,
            {engine::Value(std::to_string(uids[2])), engine::Value(9), engine::Value(std::to_string(uids[1])),
             engine::Value("forged")});
  Pump(5);
  for (MatchFlow* f : flows) EXPECT_TRUE(f->scoreboard().deaths().empty());

  // anna kills carl twice, dora kills anna, bert kills his team-mate anna
  // (a death, no kill), bert kills dora: the Germans reach 3.
  flows[2]->ReportDeath(Actor(0), "kar98");
  Pump(5);
  flows[0]->ReportDeath(Actor(3), "thompson");
  Pump(5);
  flows[2]->ReportDeath(Actor(0), "kar98");
  Pump(5);
  flows[0]->ReportDeath(Actor(1), "grenade");
  Pump(5);
  EXPECT_TRUE(AllIn(MatchPhase::Round));
  flows[3]->ReportDeath(Actor(1), "shovel");
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Over); }, 300));

  for (MatchFlow* f : flows) {
    const Scoreboard& b = f->scoreboard();
    EXPECT_EQ(b.ScoreOf(std::to_string(uids[0])).kills, 2);
    EXPECT_EQ(b.ScoreOf(std::to_string(uids[0])).deaths, 2);
    EXPECT_EQ(b.ScoreOf(std::to_string(uids[1])).kills, 1);
    EXPECT_EQ(b.ScoreOf(std::to_string(uids[2])).deaths, 2);
    EXPECT_EQ(b.ScoreOf(std::to_string(uids[3])).kills, 1);
    EXPECT_EQ(b.SideTotal(kGerman).kills, 3);
    EXPECT_EQ(b.SideTotal(kAmerican).kills, 1);
    EXPECT_EQ(b.Winner(), std::optional<std::string>(kGerman));
  }
  // The local player's kills for the machines.
  EXPECT_EQ(std::get<int>(players[0]->runtime.Globals().Find("击杀人数")->value), 2);

  // Every result stored; then everyone leaves for the lobby.
  ASSERT_TRUE(PumpPaced(
      [&] {
        for (auto& p : players)
          if (p->client().inRoom()) return false;
        return true;
      },
      3000));
  EXPECT_EQ(flows[0]->storedPlaces().size(), 4u);
  for (std::size_t i = 0; i < players.size(); ++i) {
    int n = 0;
    for (const auto& e : kPhaseEvents) n += players[i]->TakenEvent(e) == 1;
    EXPECT_EQ(n, 5) << "player " << i << " takes each phase once";
  }
  EXPECT_EQ(RankKills(uids[0]), 2u);
  EXPECT_EQ(RankKills(uids[1]), 1u);
  EXPECT_EQ(RankKills(uids[3]), 1u);
  EXPECT_EQ(peer->Place(uids[0]), 1u);
}

TEST_F(MatchFlowTest, TheNewMasterCarriesOnAndALateJoinerPlays) {
  AddMatchPlayer("erik", kGerman);
  AddMatchPlayer("fred", kGerman);
  AddMatchPlayer("gina", kAmerican);
  AddMatchPlayer("hans", kAmerican);
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Round); }, 2000));
  ASSERT_TRUE(players[0]->client().isMasterClient());
  flows[2]->ReportDeath(Actor(0), "kar98");
  Pump(10);

  // The master leaves mid-round; another player takes over.
  players[0]->client().LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] {
    for (std::size_t i = 1; i < players.size(); ++i)
      if (players[i]->client().isMasterClient()) return true;
    return false;
  }));
  settings.expectedPlayers = 0;
  AddMatchPlayer("iris", kAmerican);
  ASSERT_TRUE(PumpUntil([&] { return flows[4]->phase() == MatchPhase::Round; }));
  ASSERT_TRUE(PumpUntil([&] { return flows[1]->scoreboard().FindPlayer(std::to_string(uids[4])) != nullptr; }));
  EXPECT_EQ(flows[4]->scoreboard().ScoreOf(std::to_string(uids[0])).kills, 1) << "the late joiner reads the round";

  flows[1]->ReportDeath(Actor(4), "thompson");
  Pump(5);
  flows[3]->ReportDeath(Actor(1), "mp40");
  Pump(5);
  flows[4]->ReportDeath(Actor(1), "mp40");
  ASSERT_TRUE(PumpPaced(
      [&] {
        for (std::size_t i = 1; i < players.size(); ++i)
          if (players[i]->client().inRoom()) return false;
        return true;
      },
      3000))
      << Describe();
  for (std::size_t i = 1; i < flows.size(); ++i) EXPECT_EQ(flows[i]->phase(), MatchPhase::Lobby);
  // The one who left keeps the kill it made; the late joiner's counts too.
  EXPECT_EQ(RankKills(uids[0]), 1u);
  EXPECT_EQ(RankKills(uids[1]), 2u);
  EXPECT_EQ(RankKills(uids[4]), 1u);
}

TEST_F(MatchFlowTest, TheTimeLimitEndsARoundWithoutWinner) {
  settings.timeLimit = 1;
  settings.expectedPlayers = 2;
  AddMatchPlayer("jana", kGerman);
  AddMatchPlayer("kira", kAmerican);
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Round); }, 2000));
  flows[0]->ReportDeath(0, "fall");
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Over); }, 400));
  EXPECT_FALSE(flows[1]->scoreboard().Winner().has_value());
  EXPECT_EQ(flows[1]->scoreboard().ScoreOf(std::to_string(uids[0])).deaths, 1);
  ASSERT_TRUE(PumpPaced([&] { return !players[0]->client().inRoom(); }, 3000));
  EXPECT_EQ(flows[0]->storedPlaces().size(), 2u);
}

TEST_F(MatchFlowTest, TheOwnRolesDeathIsReportedWithTheLastRecentHitter) {
  settings.expectedPlayers = 2;
  AddMatchPlayer("lena", kGerman);
  AddMatchPlayer("mark", kAmerican);
  ASSERT_TRUE(PumpUntil([&] { return AllIn(MatchPhase::Round); }, 2000));
  const std::string lena = std::to_string(uids[0]), mark = std::to_string(uids[1]);

  // Shot dead by lena a moment after her hit: her kill.
  engine::GameObject& first = OwnRole(1);
  Pump(2);
  auto* net = first.GetComponent<combat::CombatNet>();
  net->lastHitBy = Actor(0);
  net->lastHitAt = players[1]->eng.time().time;
  first.GetComponent<combat::playercontroller>()->hitpoints = 0;
  ASSERT_TRUE(PumpUntil([&] { return flows[0]->scoreboard().ScoreOf(lena).kills == 1; }, 100));

  // Respawned; long after her last hit, a fall: a death for no one.
  engine::GameObject& second = OwnRole(1);
  Pump(2);
  net = second.GetComponent<combat::CombatNet>();
  net->lastHitBy = Actor(0);
  net->lastHitAt = players[1]->eng.time().time - 2 * LocalDeathWatch::kCreditSeconds;
  second.GetComponent<combat::playercontroller>()->hitpoints = -5;
  ASSERT_TRUE(PumpUntil([&] { return flows[0]->scoreboard().ScoreOf(mark).deaths == 2; }, 100)) << Describe();
  Pump(10);
  EXPECT_EQ(flows[0]->scoreboard().ScoreOf(lena).kills, 1);
  EXPECT_EQ(flows[1]->scoreboard().ScoreOf(mark).deaths, 2) << "each death once";
}

// The link takes one request at a time while a connect is in progress; a
// result it drops is offered again and stored once, never twice.
TEST_F(MatchFlowTest, AResultTheBusyLinkDroppedIsSentAgainAndCountedOnce) {
  const std::uint32_t a = peer->NewPlayer("acctnora", "nora"), b = peer->NewPlayer("acctolaf", "olaf");
  engine::Engine eng;
  auto& app = eng.scene().CreateObject("App").AddComponent<GameApp>();
  app.host = "127.0.0.1";
  app.port = account->Port();
  ASSERT_TRUE(NetMgr::instance().ConnectAccServer());
  std::promise<void> release;
  auto first = std::make_shared<std::atomic<bool>>(true);
  auto held = release.get_future().share();
  NetMgr::instance().accsocket()->SetBeforeSendHook([held, first] {
    if (first->exchange(false)) held.wait_for(std::chrono::seconds(30));
  });

  ResultSubmitter submitter;
  std::map<std::uint32_t, ResultSubmitter::Status> settled;
  submitter.SetDone([&](const MatchResult& r, ResultSubmitter::Status st, std::uint32_t) { settled[r.uid] = st; });
  submitter.Submit({a, true, 4});
  submitter.Submit({b, false, 2});  // the first connect is still held: the link drops this one
  for (int i = 0; i < 5; ++i) {
    eng.Step(0.01f);
    submitter.Update(0.01f);
  }
  release.set_value();
  for (int i = 0; i < 3000 && settled.size() < 2; ++i) {
    eng.Step(0.01f);
    submitter.Update(0.01f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(settled[a], ResultSubmitter::Status::Stored);
  EXPECT_EQ(settled[b], ResultSubmitter::Status::Stored);
  EXPECT_TRUE(submitter.Idle());
  nicks[a] = "nora";
  nicks[b] = "olaf";
  EXPECT_EQ(RankKills(a), 4u);
  EXPECT_EQ(RankKills(b), 2u) << "stored once";
}

}  // namespace
}  // namespace ferrox::match
