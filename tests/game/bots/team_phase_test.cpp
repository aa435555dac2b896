// The team phase's organiser side: who leads whom, the client options per
// seat, the rooms file read back, and the check of the bots' reports against
// the room server's view.
#include "game/bots/team_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "game/bots/lobby_phase.h"
#include "game/bots/play_session.h"

namespace ferrox::bots {
namespace {

namespace fs = std::filesystem;

// The report line starts as an empty object, so a result used as it comes stands for a bot that
// reported neither a "team" nor a "social" section.
BotResult Bot(const std::string& name, const std::string& nick, const std::string& uid) {
  BotResult r;
  r.bot = name;
  r.nick = nick;
  r.uid = uid;
  r.line = nlohmann::json::object();
  return r;
}

// Takes the result by value and returns the changed copy. The leader is given as a user id, not a
// nick or an actor number, because it is compared with the server's cameWith: bot b came with "1",
// which is a's uid.
BotResult Reported(BotResult r, const std::string& role, const std::string& room, int actor,
                   const std::string& leader) {
  r.line["team"] = {{"role", role}, {"matchRoom", room}, {"actor", actor}, {"leader", leader}, {"done", true}};
  return r;
}

// Compares whole strings, so the tests that use it pin the exact wording of a problem or argument,
// not just a part of it.
bool Has(const std::vector<std::string>& v, const std::string& a) {
  return std::find(v.begin(), v.end(), a) != v.end();
}

// PairUp(4) has to give a with b and c with d, the first of a pair leading. The second pair has no
// unfriend entry and shows the plain case beside the changed one.
TEST(TeamPhase, ApplicantsLeadAndAPairNoLongerFriendsJoinsFreely) {
  std::vector<BotResult> r{Bot("a", "甲", "1"), Bot("b", "乙", "2"), Bot("c", "丙", "3"), Bot("d", "丁", "4")};
  // Only a's line carries the removal, yet b's seat must turn to free join as well: one side's
  // report is enough to change the whole pair.
  r[0].line["social"] = {{"unfriend", "removed peer"}};
  const auto seats = TeamSeats(PairUp(4), r);
  ASSERT_EQ(seats.size(), 4u);
  // The flag first belongs to the first leader alone. Seat 2 also leads but has it unset, which is
  // what later gives it --match-after.
  EXPECT_TRUE(seats[0].leader && seats[0].first && seats[0].freeJoin);
  EXPECT_EQ(seats[0].partnerNick, "乙");
  EXPECT_TRUE(!seats[1].leader && seats[1].freeJoin);
  EXPECT_EQ(seats[1].partnerNick, "甲");
  EXPECT_TRUE(seats[2].leader && !seats[2].first && !seats[2].freeJoin);
  EXPECT_EQ(seats[3].partnerNick, "丙");

  // The two paths are only compared as argument text here; no file is looked for or written.
  const TeamSignals sig{"/v/open", "/v/in"};
  using V = std::vector<std::string>;
  // The first leader matches at once; later ones wait for its room; a free
  // joiner names nobody; everyone stays until all are in.
  EXPECT_EQ(TeamArgs(seats[0], "127.0.0.1:9", sig), (V{"--room", "127.0.0.1:9", "--team", "leader", "--team-partner",
                                                       "乙", "--team-free-join", "--team-stay-until", "/v/in"}));
  // The seat still knows its partner's nick, 甲, but a member that joins freely must not pass it
  // on, so --team-partner is absent.
  EXPECT_EQ(TeamArgs(seats[1], "127.0.0.1:9", sig),
            (V{"--room", "127.0.0.1:9", "--team", "member", "--team-free-join", "--team-stay-until", "/v/in"}));
  // As a leader that is not the first, c gets the open signal as --match-after, so it starts
  // matching only once the first leader's room is there.
  EXPECT_EQ(TeamArgs(seats[2], "127.0.0.1:9", sig),
            (V{"--room", "127.0.0.1:9", "--team", "leader", "--team-partner", "丁", "--match-after", "/v/open",
               "--team-stay-until", "/v/in"}));
  // A member gets no --match-after even in the second team, since its leader does the waiting.
  EXPECT_EQ(TeamArgs(seats[3], "127.0.0.1:9", sig),
            (V{"--room", "127.0.0.1:9", "--team", "member", "--team-partner", "丙", "--team-stay-until", "/v/in"}));
}

// One team room followed by one match room; the tests rely on that order when they index the
// result. The user ids 1 to 4 are the uids given to bots a to d, cameWith splits them into the
// teams of 1 and 3, and 丁 is inactive so that counts and tables can tell a held seat from a
// present player.
const char* kView = R"({"rooms": [
  {"room": "1_2026-12-25 08:00:00.000", "master": 1, "properties": ["sidouzhanchang_siren_team"],
   "players": [{"actor": 1, "userId": "9", "nick": "x", "cameWith": "", "active": true}]},
  {"room": "FriendTeam1", "master": 1, "properties": ["sidouzhanchang_siren"], "players": [
    {"actor": 1, "userId": "1", "nick": "甲", "cameWith": "1", "active": true},
    {"actor": 2, "userId": "2", "nick": "乙", "cameWith": "1", "active": true},
    {"actor": 3, "userId": "3", "nick": "丙", "cameWith": "3", "active": true},
    {"actor": 4, "userId": "4", "nick": "丁", "cameWith": "3", "active": false}]}]})";

TEST(TeamPhase, TheRoomsFileReadsBackAndOnlyMatchRoomsCount) {
  const auto rooms = ParseRoomsView(kView);
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_FALSE(IsMatchRoom(rooms[0]));
  EXPECT_TRUE(IsMatchRoom(rooms[1]));
  ASSERT_EQ(rooms[1].players.size(), 4u);
  EXPECT_EQ(rooms[1].players[3].cameWith, "3");
  EXPECT_FALSE(rooms[1].players[3].active);
  // FriendTeam1 has four seats, less the inactive one, which makes 3. The active player x sits in
  // the team room and must not raise the count to 4.
  EXPECT_EQ(PlayersInMatchRooms(rooms), 3u) << "the inactive seat is not a player in the room";
  // Unusable input gives an empty list, not an exception: no text, broken text, an array at the
  // top and a "rooms" that is no array.
  for (const char* bad : {"", "not json", "[]", R"({"rooms": 3})"}) EXPECT_TRUE(ParseRoomsView(bad).empty()) << bad;
}

// Reports that agree with kView in room, actor number and leader. Tests that need a disagreement
// replace one entry, so this list and kView have to change together.
std::vector<BotResult> Agreeing() {
  return {Reported(Bot("a", "甲", "1"), "leader", "FriendTeam1", 1, "1"),
          Reported(Bot("b", "乙", "2"), "member", "FriendTeam1", 2, "1"),
          Reported(Bot("c", "丙", "3"), "leader", "FriendTeam1", 3, "3"),
          Reported(Bot("d", "丁", "4"), "member", "FriendTeam1", 4, "3")};
}

TEST(TeamPhase, ReportsThatMatchTheServerPassAndTheTableNamesTeams) {
  const auto rooms = ParseRoomsView(kView);
  const auto bots = Agreeing();
  // d's seat is inactive in the view, and its report must still pass: being away is no
  // disagreement.
  EXPECT_TRUE(CheckMatchRooms(rooms, bots).empty());
  const std::string table = FormatMatchRooms(rooms, bots);
  EXPECT_NE(table.find("a's team"), std::string::npos) << table;
  EXPECT_NE(table.find("c's team"), std::string::npos) << table;
  EXPECT_NE(table.find("丁 (away)"), std::string::npos) << table;
  EXPECT_EQ(table.find("1_2026"), std::string::npos) << "team rooms are not match rooms\n" << table;
}

// A case swaps one report for a copy with a single wrong value. In the last one only the uid
// differs, 5 for 1, while nick and room still fit, so the lookup has to go by uid.
TEST(TeamPhase, EachDisagreementIsNamed) {
  const auto rooms = ParseRoomsView(kView);
  struct Case {
    const char* what;
    std::size_t bot;
    BotResult changed;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"another room", 1, Reported(Bot("b", "乙", "2"), "member", "FriendTeam3", 2, "1"),
       "b: says room FriendTeam3, the server has it in FriendTeam1"},
      {"another actor", 2, Reported(Bot("c", "丙", "3"), "leader", "FriendTeam1", 7, "3"),
       "c: says actor #7, the server #3"},
      {"another leader", 3, Reported(Bot("d", "丁", "4"), "member", "FriendTeam1", 4, "1"),
       "d: says it came with the team of #1, the server #3"},
      {"not on the server", 0, Reported(Bot("a", "甲", "5"), "leader", "FriendTeam1", 1, "5"),
       "a: in no match room on the room server (it says FriendTeam1)"},
  };
  for (const auto& c : cases) {
    // A fresh list for each case keeps one case's change from leaking into the next.
    auto bots = Agreeing();
    bots[c.bot] = c.changed;
    const auto problems = CheckMatchRooms(rooms, bots);
    EXPECT_TRUE(Has(problems, c.expected)) << c.what << ": " << testing::PrintToString(problems);
  }
}

TEST(TeamPhase, TwoMatchRoomsOrAMissingMasterAreProblems) {
  auto rooms = ParseRoomsView(kView);
  // The added room has no properties and must still count as a match room. Its master is actor 9
  // while its only player is actor 1, so this one entry causes both problems. The bot list passed
  // below is empty, which keeps report mismatches out of the result.
  rooms.push_back({"FriendTeam3", 9, {}, {{1, "3", "丙", "3", true}}});
  const auto problems = CheckMatchRooms(rooms, {});
  EXPECT_TRUE(Has(problems, "2 match rooms hold players; the teams should share one"))
      << testing::PrintToString(problems);
  EXPECT_TRUE(Has(problems, "FriendTeam3: its master #9 is not among its players")) << testing::PrintToString(problems);
}

// Drives the pacer by hand, rewriting the rooms file between looks. The last constructor argument,
// 3, is the number of players in the room that counts as all in.
TEST(TeamPhase, ThePacerSignalsOpenThenAllInAndKeepsTheFullestView) {
  const fs::path dir = fs::path(testing::TempDir()) / ("team_pacer_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The "sig" folder is not created here, so the pacer has to make it before it can write a
  // signal.
  const TeamSignals sig{(dir / "sig" / "open").string(), (dir / "sig" / "in").string()};
  const fs::path rooms = dir / "rooms.json";
  TeamPacer pacer(rooms.string(), sig, "FriendTeam1", 3);
  pacer.Reset();
  pacer.Look();  // no file yet
  EXPECT_FALSE(fs::exists(sig.matchOpen));
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the next look reads it. Two players are enough for the open signal but short of the
  // three needed for all in.
  std::ofstream(rooms) << R"({"rooms": [{"room": "FriendTeam1", "master": 1, "players": [
      {"actor": 1, "userId": "1", "cameWith": "1"}, {"actor": 2, "userId": "2", "cameWith": "1"}]}]})";
  pacer.Look();
  EXPECT_TRUE(fs::exists(sig.matchOpen));
  EXPECT_FALSE(fs::exists(sig.allIn));
  std::ofstream(rooms) << kView;  // three active players in FriendTeam1
  pacer.Look();
  EXPECT_TRUE(fs::exists(sig.allIn));
  std::ofstream(rooms) << R"({"rooms": []})";  // they leave again
  pacer.Look();
  // The last look saw no rooms, yet the view with three players is kept, whole: its size of 2
  // includes the team room.
  ASSERT_EQ(pacer.Fullest().size(), 2u);
  EXPECT_EQ(PlayersInMatchRooms(pacer.Fullest()), 3u);
  // A new run starts without the old signals.
  pacer.Reset();
  EXPECT_FALSE(fs::exists(sig.matchOpen));
  EXPECT_FALSE(fs::exists(sig.allIn));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ferrox::bots
