// Two real `ferrox client` processes against a real ferrox-account-server and
// ferrox-words on loopback.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/bots/child_process.h"
#include "game/bots/lobby_phase.h"
#include "game/bots/match_phase.h"
#include "game/bots/play_session.h"
#include "game/bots/team_phase.h"
#include "game/bots/text_table.h"
#include "tests/services/account/account_peer.h"

namespace ferrox::bots {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class ClientE2E : public testing::Test {
 protected:
  void SetUp() override {
    bin = Env("FERROX_BIN");
    source = FERROX_SOURCE_DIR;
    ASSERT_FALSE(bin.empty()) << "FERROX_BIN is not set";
    dir = fs::path(testing::TempDir()) / ("ferrox_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Start(accounts,
          {bin + "/ferrox-account-server", "--listen", "127.0.0.1:0", "--db", (dir / "account.db").string(),
           "--threads", "1", "--hash-threads", "1"},
          accountAddress);
    Start(words, {bin + "/ferrox-words", "--listen", "127.0.0.1:0", "--words", source + "/game/data/words.txt"},
          wordsAddress);
  }
  void TearDown() override {
    accounts.Stop();
    words.Stop();
    fs::remove_all(dir);
  }

  void Start(ChildProcess& p, const std::vector<std::string>& argv, std::string& address) {
    ASSERT_TRUE(p.Start(argv, (dir / (fs::path(argv[0]).filename().string() + ".log")).string())) << p.Error();
    std::string line;
    ASSERT_TRUE(p.WaitForLine("listening on ", 15s, line)) << argv[0] << " did not start";
    address = line.substr(std::string("listening on ").size());
  }

  std::vector<std::string> Client(const std::string& bot, const std::string& nick,
                                  const std::vector<std::string>& tries = {}) {
    std::vector<std::string> a{bin + "/ferrox", "client",
                               "--bot",         bot,
                               "--data-dir",    (dir / bot).string(),
                               "--account",     accountAddress,
                               "--words",       "http://" + wordsAddress + "/maskword/maskwords.php",
                               "--nick",        nick,
                               "--timeout",     "30"};
    for (const auto& t : tries) a.insert(a.end(), {"--try-nick", t});
    return a;
  }

  // Runs the clients at once and returns their reports in order.
  std::vector<BotResult> Run(std::vector<std::vector<std::string>> argvs,
                             std::chrono::seconds within = std::chrono::seconds(60)) {
    std::vector<ChildProcess> clients(argvs.size());
    for (std::size_t i = 0; i < argvs.size(); ++i)
      EXPECT_TRUE(clients[i].Start(argvs[i], (dir / ("client" + std::to_string(i) + ".log")).string()));
    std::vector<BotResult> results(argvs.size());
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      std::string line;
      EXPECT_TRUE(clients[i].WaitForLine(
          "{", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
          line))
          << "client " << i << " printed no report";
      EXPECT_TRUE(ParseBotResult(line, results[i])) << line;
      clients[i].Stop();
    }
    return results;
  }

  std::string bin, source;
  fs::path dir;
  ChildProcess accounts, words;
  std::string accountAddress, wordsAddress;
};

// `ferrox run` in real time against the running services: the version check
// is answered and the login screen comes, which back-to-back frames never see.
TEST_F(ClientE2E, RunReachesTheLoginScreenInRealTime) {
  ChildProcess run;
  ASSERT_TRUE(run.Start(
      {bin + "/ferrox", "run", source + "/game/scenes/boot.json", "--seconds", "60", "--account", accountAddress,
       "--words", "http://" + wordsAddress + "/maskword/maskwords.php", "--data-dir", (dir / "run").string()},
      (dir / "run.log").string()));
  std::string line;
  EXPECT_TRUE(run.WaitForLine("Boot/启动流程: 版本检查 -> 登录界面", 60s, line));
  run.Stop();
}

TEST_F(ClientE2E, TwoClientsRegisterRecoverAndLogInAgain) {
  // The first takes "先锋"; once it holds it, the second tries it and a listed word first.
  auto first = Run({Client("vanguard", "先锋")});
  ASSERT_EQ(first[0].status, BotStatus::Ready) << first[0].failure;
  EXPECT_EQ(first[0].path, "registered");
  EXPECT_EQ(first[0].nick, "先锋");

  auto both = Run({Client("vanguard", "先锋"), Client("rookie", "新兵", {"先锋", "dumbass"})});
  ASSERT_EQ(both[0].status, BotStatus::Ready) << both[0].failure;
  EXPECT_EQ(both[0].path, "logged in");
  EXPECT_EQ(both[0].nickOutcome, "kept");
  EXPECT_EQ(both[0].account, first[0].account);
  ASSERT_EQ(both[1].status, BotStatus::Ready) << both[1].failure;
  EXPECT_EQ(both[1].path, "registered");
  EXPECT_EQ(both[1].nick, "新兵");
  EXPECT_EQ(both[1].nickOutcome, "registered after taken, bad word");
}

// The friend cycle as two players go through it, each in its own process.
TEST_F(ClientE2E, TwoClientsBefriendChatReplyAndOneRemovesTheOther) {
  auto signedIn = Run({Client("ivan", "伊万"), Client("jack", "杰克")});
  ASSERT_EQ(signedIn[0].status, BotStatus::Ready) << signedIn[0].failure;
  ASSERT_EQ(signedIn[1].status, BotStatus::Ready) << signedIn[1].failure;

  auto ivan = Client("ivan", "伊万");
  auto jack = Client("jack", "杰克");
  for (auto* a : {&ivan, &jack}) (*a)[std::find(a->begin(), a->end(), "--timeout") - a->begin() + 1] = "90";
  const auto toJack = LobbyArgs(signedIn[1], true, true, "你这个dumbass");
  const auto toIvan = LobbyArgs(signedIn[0], false, false, "");
  ivan.insert(ivan.end(), toJack.begin(), toJack.end());
  jack.insert(jack.end(), toIvan.begin(), toIvan.end());
  auto lobby = Run({ivan, jack}, 120s);
  ASSERT_EQ(lobby[0].status, BotStatus::Ready) << lobby[0].failure;
  ASSERT_EQ(lobby[1].status, BotStatus::Ready) << lobby[1].failure;
  const auto& a = lobby[0].line["social"];
  const auto& b = lobby[1].line["social"];
  EXPECT_EQ(a["friend"], "applied");
  EXPECT_EQ(b["friend"], "agreed");
  EXPECT_EQ(a["chat"], "refused, sent");  // the listed word first
  EXPECT_EQ(b["chat"], "sent");
  EXPECT_EQ(a["read"], "你好，伊万！一起打一局吗？") << "what ivan read is jack's greeting";
  EXPECT_EQ(b["read"], "你好，杰克！一起打一局吗？");
  EXPECT_EQ(a["reply"], "replied");
  EXPECT_EQ(b["reply"], "replied");
  EXPECT_EQ(a["notice"].get<std::string>().rfind("removed", 0), 0u);
  EXPECT_EQ(a["unfriend"], "removed peer");
  EXPECT_EQ(b["unfriend"], "");
  EXPECT_EQ(a["ranking"].get<std::string>().rfind("2 on page 1", 0), 0u) << a["ranking"];

  // The server's side: no friendship left; jack holds the removal, stored read
  // since it is never listed to him and must not light his marker.
  const auto colon = accountAddress.rfind(':');
  const account::testing::AccountPeer peer(static_cast<std::uint16_t>(std::stoi(accountAddress.substr(colon + 1))));
  const auto ivanId = static_cast<std::uint32_t>(std::stoul(signedIn[0].line["uid"].get<std::string>()));
  const auto jackId = static_cast<std::uint32_t>(std::stoul(signedIn[1].line["uid"].get<std::string>()));
  EXPECT_TRUE(peer.Friends(ivanId).empty());
  EXPECT_TRUE(peer.Friends(jackId).empty());
  const auto jackNotices = peer.Notices(jackId);
  ASSERT_EQ(jackNotices.removefriend_size(), 1);
  EXPECT_TRUE(jackNotices.removefriend(0).isread());
  // Each removed one read message of the other's: one of the two is left.
  EXPECT_EQ(std::count_if(jackNotices.messagelist().begin(), jackNotices.messagelist().end(),
                          [&](const auto& m) { return m.userid() == ivanId; }),
            1);
}

// Two teams of two, each player its own `ferrox client` process, against the
// real account server and a room server that checks every session with it.
// One pair are friends: the leader invites from the friend list and the
// partner accepts from the mail window; the other pair are not: an open team
// and a random join. Both teams end in one match room.
class TeamE2E : public ClientE2E {
 protected:
  void SetUp() override {
    ClientE2E::SetUp();
    if (HasFatalFailure()) return;
    Start(rooms,
          {bin + "/ferrox-room-server", "--listen", "127.0.0.1:0", "--auth", "account", "--account", accountAddress,
           "--rooms-file", (dir / "rooms.json").string(), "--log-level", "warning"},
          roomAddress);
  }
  void TearDown() override {
    rooms.Stop();
    ClientE2E::TearDown();
  }

  ChildProcess rooms;
  std::string roomAddress;
};

TEST_F(TeamE2E, InvitedAndFreeJoinedTeamsMeetInOneMatchRoom) {
  const std::vector<std::pair<std::string, std::string>> players{
      {"kilo", "基洛"}, {"lima", "利马"}, {"mike", "麦克"}, {"oscar", "奥斯卡"}};
  std::vector<std::vector<std::string>> signIn;
  for (const auto& [bot, nick] : players) signIn.push_back(Client(bot, nick));
  const auto signedIn = Run(signIn);
  for (const auto& r : signedIn) ASSERT_EQ(r.status, BotStatus::Ready) << r.bot << ": " << r.failure;
  std::vector<std::uint32_t> uid;
  for (const auto& r : signedIn) uid.push_back(static_cast<std::uint32_t>(std::stoul(r.uid)));
  {
    const auto colon = accountAddress.rfind(':');
    const account::testing::AccountPeer peer(static_cast<std::uint16_t>(std::stoi(accountAddress.substr(colon + 1))));
    peer.Apply(uid[0], uid[1]);
    peer.Agree(peer.Notices(uid[1]).aplylist(0).aplyid(), uid[0], uid[1]);
    ASSERT_EQ(peer.Friends(uid[0]).size(), 1u);
  }

  std::vector<TeamSeat> seats{{0, true, "利马", false, true},
                              {1, false, "基洛", false, false},
                              {2, true, "奥斯卡", true, false},
                              {3, false, "麦克", true, false}};
  const TeamSignals signals{(dir / "team" / "open").string(), (dir / "team" / "in").string()};
  TeamPacer pacer((dir / "rooms.json").string(), signals, "FriendTeam" + signedIn[0].uid, seats.size());
  pacer.Reset();
  std::vector<ChildProcess> clients(seats.size());
  for (std::size_t i = 0; i < seats.size(); ++i) {
    auto argv = Client(players[i].first, players[i].second);
    argv[std::find(argv.begin(), argv.end(), "--timeout") - argv.begin() + 1] = "100";
    const auto team = TeamArgs(seats[i], roomAddress, signals);
    argv.insert(argv.end(), team.begin(), team.end());
    ASSERT_TRUE(clients[i].Start(argv, (dir / (players[i].first + "-team.log")).string())) << clients[i].Error();
  }
  // The organiser's part: pace the leaders by the rooms file, collect the reports.
  std::vector<BotResult> results(seats.size());
  std::vector<bool> reported(seats.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + 110s;
  while (std::count(reported.begin(), reported.end(), true) < long(seats.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    pacer.Look();
    for (std::size_t i = 0; i < clients.size(); ++i)
      for (const auto& line : clients[i].ReadLines(reported[i] ? 0ms : 20ms))
        if (ParseBotResult(line, results[i])) reported[i] = true;
  }
  for (auto& c : clients) c.Stop();
  for (std::size_t i = 0; i < seats.size(); ++i) {
    ASSERT_TRUE(reported[i]) << players[i].first << " did not report; see " << (dir / (players[i].first + "-team.log"));
    ASSERT_EQ(results[i].status, BotStatus::Ready) << players[i].first << ": " << results[i].failure;
  }
  const auto team = [&](std::size_t i) { return results[i].line["team"]; };
  EXPECT_EQ(team(0)["how"], "invited");
  EXPECT_EQ(team(1)["how"], "accepted invitation");
  EXPECT_EQ(team(2)["how"], "open team");
  EXPECT_EQ(team(3)["how"], "free join");
  // Each member sat in its leader's team room, named after the leader's account id.
  for (std::size_t lead : {0u, 2u}) {
    EXPECT_EQ(team(lead)["teamRoom"], team(lead + 1)["teamRoom"]);
    EXPECT_EQ(team(lead)["teamRoom"].get<std::string>().rfind(signedIn[lead].uid + "_", 0), 0u) << team(lead);
    EXPECT_EQ(team(lead)["leader"], signedIn[lead].uid);
    EXPECT_EQ(team(lead + 1)["leader"], signedIn[lead].uid);
  }
  for (std::size_t i = 0; i < seats.size(); ++i) EXPECT_EQ(team(i)["matchRoom"], "FriendTeam" + signedIn[0].uid);
  // What the room server saw agrees with every report: one match room, each
  // seat reserved by its own leader.
  for (std::size_t i = 0; i < seats.size(); ++i) results[i].uid = signedIn[i].uid;
  EXPECT_EQ(PlayersInMatchRooms(pacer.Fullest()), seats.size());
  const auto problems = CheckMatchRooms(pacer.Fullest(), results);
  EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems) << "\n"
                                << FormatMatchRooms(pacer.Fullest(), results);
}

// A room server that cannot reach its account server turns the player away;
// the lobby says so under the team button and the bot gives up at once with
// that reason rather than waiting out its time.
TEST_F(TeamE2E, ARefusedConnectionIsReadOffTheLobby) {
  const auto signedIn = Run({Client("papa", "帕帕")});
  ASSERT_EQ(signedIn[0].status, BotStatus::Ready) << signedIn[0].failure;
  ChildProcess lonely;
  std::string lonelyAddress;
  Start(lonely,
        {bin + "/ferrox-room-server", "--listen", "127.0.0.1:0", "--auth", "account", "--account", "127.0.0.1:1",
         "--auth-timeout-ms", "500", "--log-level", "warning"},
        lonelyAddress);
  auto argv = Client("papa", "帕帕");
  const auto team = TeamArgs({0, true, "无人", false, true}, lonelyAddress, {});
  argv.insert(argv.end(), team.begin(), team.end());
  const auto r = Run({argv});
  lonely.Stop();
  EXPECT_EQ(r[0].status, BotStatus::Failed);
  // The refusal itself, not the client's time-out ("not ready after 30 s").
  EXPECT_EQ(r[0].failure.rfind("the room server refused the connection", 0), 0u) << r[0].failure;
}

// A short match between two real `ferrox client --match` processes: both
// fight, the master submits both results, both read the ranking in the lobby
// afterwards, and every number agrees with the others and with the account
// server.
TEST_F(TeamE2E, TwoBotsPlayAShortMatchAndTheRankingShowsTheirResults) {
  // Accounts first: a fresh registration carries no session for the room server.
  const auto signedUp = Run({Client("ann", "安娜"), Client("bob", "鲍勃")});
  for (const auto& r : signedUp) ASSERT_EQ(r.status, BotStatus::Ready) << r.failure;
  // Kills from an earlier match, so that the ranking's total is more than this one's.
  const auto colon = accountAddress.rfind(':');
  const account::testing::AccountPeer peer(static_cast<std::uint16_t>(std::stoi(accountAddress.substr(colon + 1))));
  peer.Result(static_cast<std::uint32_t>(std::stoul(signedUp[0].uid)), false, 3);

  auto matchClient = [&](const std::string& bot, const std::string& nick) {
    std::vector<std::string> a = Client(bot, nick);
    *(std::find(a.begin(), a.end(), "--timeout") + 1) = "120";
    a.insert(a.end(), {"--room", roomAddress, "--match", "--match-room", "e2e", "--kill-limit", "2", "--time-limit",
                       "15", "--warm-up", "1", "--expected-players", "2"});
    return a;
  };
  const auto players = Run({matchClient("ann", "安娜"), matchClient("bob", "鲍勃")}, std::chrono::seconds(150));
  std::vector<RankRow> ranking;
  for (const auto& e : peer.Page(1)) ranking.push_back({static_cast<int>(e.rankid()), e.nick(), int(e.killcount())});

  for (const auto& p : players) {
    ASSERT_EQ(p.status, BotStatus::Ready) << p.bot << ": " << p.failure;
    const auto& m = p.line["match"];
    EXPECT_EQ(m["room"], "e2e") << p.bot;
    EXPECT_EQ(m["phase"], "Lobby") << p.bot;
    EXPECT_EQ(m["scoreboard"].size(), 2u) << p.bot;
    EXPECT_GE(m["rankPage"].get<int>(), 1) << p.bot;
  }
  EXPECT_EQ(players[0].line["match"]["killsBefore"], 3);
  EXPECT_NE(players[0].line["match"]["side"], players[1].line["match"]["side"]) << "one a side";
  EXPECT_NE(players[0].line["match"]["master"], players[1].line["match"]["master"]) << "one master";
  EXPECT_EQ(CheckMatch(players, ranking), std::vector<std::string>{});
}

}  // namespace
}  // namespace ferrox::bots

namespace ferrox::bots {
namespace {

struct PlayRun {
  int status = -1;
  std::string output;
};

PlayRun Play(const std::string& varDir, const std::string& options = "--no-match") {
  const std::string cmd = std::string(std::getenv("FERROX_BIN") ? std::getenv("FERROX_BIN") : "build/bin") +
                          "/ferrox play --no-progress --var-dir '" + varDir + "' " + options + " 2>&1";
  PlayRun run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return run;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) run.output.append(buf, n);
  const int st = ::pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return run;
}

// Rows of the table whose third column (the path taken) is `path`.
int Rows(const std::string& table, const std::string& path) {
  int n = 0;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t gap = line.find("  ", at);
      cols.push_back(line.substr(at, gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    n += cols.size() > 2 && cols[2] == path;
  }
  return n;
}

TEST(FerroxPlay, EightBotsRegisterThenLogInOnTheSecondRun) {
  const auto var = fs::path(testing::TempDir()) / ("ferrox_play_" + std::to_string(::getpid()));
  fs::remove_all(var);
  const PlayRun first = Play(var.string());
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(Rows(first.output, "registered"), 8) << first.output;
  EXPECT_NE(first.output.find("after taken"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("after bad word"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("all 8 bots ready, every friend cycle done, every team in the match room"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("the match rooms as the room server saw them:"), std::string::npos) << first.output;
  EXPECT_EQ(first.output.find("DISAGREES"), std::string::npos) << first.output;
  // The server runs with --require-session: the view asks as each bot, so
  // every bot's row is answered (an unanswered cell reads "?").
  const auto view = first.output.find("the account server's view:");
  ASSERT_NE(view, std::string::npos) << first.output;
  std::istringstream viewLines(first.output.substr(view));
  std::getline(viewLines, *std::make_unique<std::string>());
  int answered = 0;
  for (std::string line; std::getline(viewLines, line) && !line.empty();) {
    if (line.rfind("bot", 0) == 0) continue;  // the header
    EXPECT_EQ(line.find(" ? "), std::string::npos) << line;
    EXPECT_NE(line.back(), '?') << line;
    ++answered;
  }
  EXPECT_EQ(answered, 8) << first.output;
  // The room server runs with --auth account: a made-up session token is turned away.
  EXPECT_NE(first.output.find("with a forged session token: refused by the room server:\n  the account server does "
                              "not know this session token"),
            std::string::npos)
      << first.output;
  EXPECT_TRUE(fs::exists(var / "account.db"));
  // The report fits a 120-column terminal; the timeline is written.
  std::istringstream lines(first.output);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(DisplayWidth(line), 120u) << line;
  EXPECT_TRUE(fs::exists(var / "timeline.txt"));

  const PlayRun second = Play(var.string());
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(Rows(second.output, "logged in"), 8) << second.output;
  fs::remove_all(var);
}

// The whole of `ferrox play` with a short round: the teams go on from their
// match room into the match in the same clients, play it 4 against 4, and
// the table, the ranking and the checks come.
TEST(FerroxPlay, EightBotsGoFromTheTeamsIntoAMatchAndItsNumbersAgree) {
  const auto var = fs::path(testing::TempDir()) / ("ferrox_play_match_" + std::to_string(::getpid()));
  fs::remove_all(var);
  const PlayRun run = Play(var.string(), "--round-seconds 10");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto table = run.output.find("match in room FriendTeam");
  ASSERT_NE(table, std::string::npos) << run.output;
  int german = 0, american = 0;
  std::istringstream rows(run.output.substr(table));
  for (std::string line; std::getline(rows, line) && line.rfind("winner: ", 0) != 0;) {
    german += line.find("  German  ") != std::string::npos;
    american += line.find("  American  ") != std::string::npos;
  }
  EXPECT_EQ(german, 4) << run.output;
  EXPECT_EQ(american, 4) << run.output;
  EXPECT_NE(run.output.find("the kill ranking on the account server"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the numbers agree"), std::string::npos) << run.output;
  EXPECT_NE(
      run.output.find("all 8 bots ready, every friend cycle done, every team in the match room, the match played"),
      std::string::npos)
      << run.output;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(DisplayWidth(line), 120u) << line;
  fs::remove_all(var);
}

}  // namespace
}  // namespace ferrox::bots
