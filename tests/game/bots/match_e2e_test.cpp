// A short match between two real `ferrox client --match` processes against a
// real account server, word service and room server (which admits players
// only on the account server's word) on loopback: both fight, the master
// submits both results, both read the ranking in the lobby afterwards, and
// every number agrees with the others and with the account server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/bots/child_process.h"
#include "game/bots/match_phase.h"
#include "game/bots/play_session.h"
#include "tests/services/account/account_peer.h"

namespace ferrox::bots {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MatchE2E : public testing::Test {
 protected:
  void SetUp() override {
    const char* b = std::getenv("FERROX_BIN");
    ASSERT_TRUE(b && *b) << "FERROX_BIN is not set";
    bin = b;
    // The process id keeps test runs at the same time apart; clearing the directory first removes
    // what an earlier process with the same id may have left.
    dir = fs::path(testing::TempDir()) / ("ferrox_match_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Port 0 lets the system pick a free port, which Start then reads back from the server's own
    // output.
    Start(accounts,
          {bin + "/ferrox-account-server", "--listen", "127.0.0.1:0", "--db", (dir / "account.db").string(),
           "--threads", "1", "--hash-threads", "1"},
          accountAddress);
    Start(words,
          {bin + "/ferrox-words", "--listen", "127.0.0.1:0", "--words",
           std::string(FERROX_SOURCE_DIR) + "/game/data/words.txt"},
          wordsAddress);
    // Has to come after the account server, whose address is known only once that one is
    // listening.
    Start(rooms,
          {bin + "/ferrox-room-server", "--listen", "127.0.0.1:0", "--auth", "account", "--account", accountAddress,
           "--voice-listen", "127.0.0.1:0"},
          roomAddress);
  }
  void TearDown() override {
    // The room server depends on the account server, so it stops first. The directory goes last,
    // when no server still has its database or logs in there.
    rooms.Stop();
    accounts.Stop();
    words.Stop();
    fs::remove_all(dir);
  }

  // Returns the address through a parameter because ASSERT can only be used in a function that
  // returns void.
  void Start(ChildProcess& p, const std::vector<std::string>& argv, std::string& address) {
    ASSERT_TRUE(p.Start(argv, (dir / (fs::path(argv[0]).filename().string() + ".log")).string())) << p.Error();
    std::string line;
    ASSERT_TRUE(p.WaitForLine("listening on ", 15s, line)) << argv[0] << " did not start";
    // Cuts the marker off by its length, which leaves host and port.
    address = line.substr(std::string("listening on ").size());
  }

  // The data directory follows from the bot's name, so a bot started again under that name comes
  // back to the directory of its first run.
  std::vector<std::string> Client(const std::string& bot, const std::vector<std::string>& extra) {
    std::vector<std::string> a{bin + "/ferrox", "client",
                               "--bot",         bot,
                               "--data-dir",    (dir / bot).string(),
                               "--account",     accountAddress,
                               "--words",       "http://" + wordsAddress + "/maskword/maskwords.php",
                               "--nick",        bot + "_n"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Runs the clients at once; their reports in order.
  std::vector<BotResult> Run(const std::vector<std::vector<std::string>>& argvs, std::chrono::seconds within) {
    // All clients are started before any is waited for, since the players of a match need each
    // other to be running.
    std::vector<ChildProcess> clients(argvs.size());
    for (std::size_t i = 0; i < argvs.size(); ++i)
      EXPECT_TRUE(clients[i].Start(argvs[i], (dir / ("client" + std::to_string(i) + ".log")).string()));
    std::vector<BotResult> results(argvs.size());
    // One deadline for all: if the first client takes 100 of 150 s, the second has 50 left.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      std::string line;
      // The report is the line that opens with a brace. A missing one is noted without leaving the
      // function, so the other clients are still read and stopped.
      EXPECT_TRUE(clients[i].WaitForLine(
          "{", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
          line))
          << "client " << i << " printed no report";
      EXPECT_TRUE(ParseBotResult(line, results[i])) << line;
      clients[i].Stop();
    }
    return results;
  }

  std::string bin;
  fs::path dir;
  ChildProcess accounts, words, rooms;
  std::string accountAddress, wordsAddress, roomAddress;
};

TEST_F(MatchE2E, TwoBotsPlayAShortMatchAndTheRankingShowsTheirResults) {
  // Accounts first: a fresh registration carries no session for the room server.
  const auto signedUp = Run({Client("ann", {"--timeout", "30"}), Client("bob", {"--timeout", "30"})}, 60s);
  for (const auto& r : signedUp) ASSERT_EQ(r.status, BotStatus::Ready) << r.failure;
  // Kills from an earlier match, so that the ranking's total is more than this one's.
  account::testing::AccountPeer peer(static_cast<std::uint16_t>(std::stoi(accountAddress.substr(10))));
  // Credited to ann, the first in the list; the 3 must come back as her killsBefore in the match
  // report.
  peer.Result(static_cast<std::uint32_t>(std::stoul(signedUp[0].uid)), false, 3);

  // The clients' own timeout of 120 is shorter than the 150 s that Run waits, which leaves a stuck
  // client time to report why it failed.
  const std::vector<std::string> match{"--room", roomAddress,    "--match", "--match-room", "e2e", "--kill-limit",
                                       "2",      "--time-limit", "15",      "--warm-up",    "1",   "--expected-players",
                                       "2",      "--timeout",    "120"};
  auto players = Run({Client("ann", match), Client("bob", match)}, 150s);
  // Read from the account server directly once both clients are done, as a source independent of
  // what they report.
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
  // CheckMatch returns its complaints as text; comparing with an empty list makes a failure print
  // each of them.
  EXPECT_EQ(CheckMatch(players, ranking), std::vector<std::string>{});
}

}  // namespace
}  // namespace ferrox::bots
