// The match phase's bookkeeping: rooms for the fleet, the table, and the
// checks that catch numbers which do not agree.
#include "game/bots/match_phase.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/bots/text_table.h"

namespace ferrox::bots {
namespace {

using nlohmann::json;

// Two players a side; ann (German, the master) killed cat twice, dan killed bob once.
std::vector<BotResult> AgreeingMatch() {
  // The scoreboard as each client reports it. Its uids are strings, while the submitted results
  // below use numbers. Its sums must stay in step with the death list: 2 + 0 + 0 + 1 kills and 0 +
  // 1 + 2 + 0 deaths are both three, one for each entry.
  const json board = json::array({
      {{"uid", "1"}, {"nick", "Ann"}, {"side", "German"}, {"kills", 2}, {"deaths", 0}},
      {{"uid", "2"}, {"nick", "Bob"}, {"side", "German"}, {"kills", 0}, {"deaths", 1}},
      {{"uid", "3"}, {"nick", "Cat"}, {"side", "American"}, {"kills", 0}, {"deaths", 2}},
      {{"uid", "4"}, {"nick", "Dan"}, {"side", "American"}, {"kills", 1}, {"deaths", 0}},
  });
  const json deaths = json::array({
      {{"victim", "3"}, {"killer", "1"}, {"weapon", "Rifle"}},
      {{"victim", "2"}, {"killer", "4"}, {"weapon", "MG42"}},
      {{"victim", "3"}, {"killer", "1"}, {"weapon", "Shovel"}},
  });
  // Entry i belongs to uid i + 1, and the spoiled cases below rely on that: index 3 is Dan, index
  // 2 is Cat. Both Germans carry the win because it goes by side, so Bob wins without a kill.
  const json submitted = json::array({{{"uid", 1}, {"win", true}, {"kills", 2}},
                                      {{"uid", 2}, {"win", true}, {"kills", 0}},
                                      {{"uid", 3}, {"win", false}, {"kills", 0}},
                                      {{"uid", 4}, {"win", false}, {"kills", 1}}});
  const char* names[] = {"ann", "bob", "cat", "dan"};
  const char* sides[] = {"German", "German", "American", "American"};
  // The same numbers as on the board, in the same order. A change to one needs the same change to
  // the other, or the match no longer agrees with itself.
  const int kills[] = {2, 0, 0, 1}, dead[] = {0, 1, 2, 0};
  std::vector<BotResult> players;
  for (int i = 0; i < 4; ++i) {
    BotResult r;
    r.bot = names[i];
    r.nick = board[i]["nick"];
    r.status = BotStatus::Ready;
    // Only ann's line has a filled death list and submitted results, which is what makes her the
    // master here. Hits over shots is 10% for each bot, for example 3 of 30 for cat. The ranking
    // screen shows the 5 kills from before plus those of this match.
    r.line = {{"bot", r.bot},
              {"match",
               {{"uid", std::to_string(i + 1)},
                {"side", sides[i]},
                {"kills", kills[i]},
                {"deaths", dead[i]},
                {"shots", 10 * (i + 1)},
                {"hits", i + 1},
                {"grenades", i},
                {"meleeKills", i == 0 ? 1 : 0},
                {"voiceSent", 1.5},
                {"voiceHeard", 3.0},
                // Each side's own group, and group 0 that everyone hears.
                {"voiceHeardByGroup", {{i < 2 ? "70" : "50", 140}, {"0", 10}}},
                {"scoreboard", board},
                {"deathList", i == 0 ? deaths : json::array()},
                {"winner", "German"},
                {"submitted", i == 0 ? submitted : json::array()},
                {"killsBefore", 5},
                {"rankKills", 5 + kills[i]},
                {"rankPage", 1},
                {"done", true}}}};
    players.push_back(r);
  }
  return players;
}

// The server's totals follow from killsBefore plus the match: Ann 5 + 2, Dan 5 + 1, Bob and Cat 5
// + 0. Rows are found by nickname, so these must match the board's spelling.
std::vector<RankRow> AgreeingRanking() { return {{1, "Ann", 7}, {2, "Dan", 6}, {3, "Bob", 5}, {4, "Cat", 5}}; }

// Compares with an empty list, so a false alarm fails here. The next test looks for one message
// among possibly several and would not notice an extra one.
TEST(MatchCheck, AMatchWhoseNumbersAgreeHasNoProblems) {
  EXPECT_EQ(CheckMatch(AgreeingMatch(), AgreeingRanking()), std::vector<std::string>{});
}

// Each fault, made on an agreeing match, is named.
TEST(MatchCheck, EachDisagreementIsNamed) {
  struct Case {
    const char* what;
    std::function<void(std::vector<BotResult>&, std::vector<RankRow>&)> spoil;
    const char* named;
  };
  // Each entry edits one thing and gives a part of the message it must cause. In the team kill
  // case the killer of Bob becomes uid 1, a German like him, so the list backs 0 kills for Dan
  // while the board still says 1.
  const Case cases[] = {
      {"a kill no death backs", [](auto& p, auto&) { p[0].line["match"]["scoreboard"][3]["kills"] = 2; },
       "Dan has 2 kills on the scoreboard but 1"},
      {"a team kill counted as a kill", [](auto& p, auto&) { p[0].line["match"]["deathList"][1]["killer"] = "1"; },
       "Dan has 1 kills on the scoreboard but 0"},
      {"a death missing from the table", [](auto& p, auto&) { p[0].line["match"]["scoreboard"][1]["deaths"] = 0; },
       "Bob has 0 deaths on the scoreboard but 1 in the list"},
      {"a client saw another scoreboard", [](auto& p, auto&) { p[2].line["match"]["scoreboard"][0]["kills"] = 1; },
       "cat's scoreboard differs from the master's (ann)"},
      {"a result with other kills", [](auto& p, auto&) { p[0].line["match"]["submitted"][3]["kills"] = 3; },
       "the result of Dan says 3 kills, the scoreboard 1"},
      {"a loser's result as a win", [](auto& p, auto&) { p[0].line["match"]["submitted"][2]["win"] = true; },
       "the result of Cat is a win"},
      {"a result sent twice", [](auto& p, auto&) { p[0].line["match"]["submitted"][3]["uid"] = 1; },
       "the result of Ann was submitted twice"},
      {"a player without a result", [](auto& p, auto&) { p[0].line["match"]["submitted"].erase(1); },
       "no result was submitted for Bob"},
      {"no master", [](auto& p, auto&) { p[0].line["match"]["submitted"] = json::array(); },
       "no client submitted the results"},
      {"a ranking screen without the kills", [](auto& p, auto&) { p[3].line["match"]["rankKills"] = 5; },
       "dan's ranking shows 5 kills, not 5 + 1"},
      {"the server's ranking disagrees", [](auto&, auto& r) { r[0].kills = 5; },
       "ann's ranking screen shows 7 kills, the account server 5"},
      {"a player missing from the server's ranking", [](auto&, auto& r) { r.pop_back(); },
       "cat (Cat) is not on the account server's ranking"},
      {"a German heard the American group", [](auto& p, auto&) { p[1].line["match"]["voiceHeardByGroup"]["50"] = 3; },
       "bob (German) heard 3 voice frames of the American group 50"},
      {"an American heard the German group", [](auto& p, auto&) { p[3].line["match"]["voiceHeardByGroup"]["70"] = 1; },
       "dan (American) heard 1 voice frames of the German group 70"},
      {"a bot that did not get through",
       [](auto& p, auto&) {
         // Both fields are needed: done marks the bot as not having finished, and the failure text
         // is what the message quotes after its colon.
         p[1].line["match"]["done"] = false;
         p[1].failure = "waited 60 s for the match to end";
       },
       "bob did not play the match to the ranking: waited 60 s for the match to end"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, so that one fault cannot leak into the next.
    auto players = AgreeingMatch();
    auto ranking = AgreeingRanking();
    c.spoil(players, ranking);
    const auto problems = CheckMatch(players, ranking);
    // One edit can upset several checks: raising Dan's kills on ann's board also makes it differ
    // from the other clients' boards. The messages are therefore joined and searched, not compared
    // as a whole.
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_NE(all.find(c.named), std::string::npos) << c.what << ":\n" << all;
  }
}

TEST(MatchTable, OneRowPerBotWithAccuracyAndTheWinnerWithin120Columns) {
  auto players = AgreeingMatch();
  players[3].line.erase("match");  // a bot that never got there
  const std::string t = FormatMatchTable("play-1", players);
  EXPECT_NE(t.find("match in room play-1:"), std::string::npos) << t;
  EXPECT_NE(t.find("10.0%"), std::string::npos) << t;  // ann: 1 hit of 10 shots
  // The American kill is dan's own. His line has no match any more, so the count has to come from
  // what the other bots reported.
  EXPECT_NE(t.find("winner: German (kills American 1, German 2; the master was ann)"), std::string::npos) << t;
  // dan never got there: the Americans are cat alone.
  EXPECT_NE(t.find("voice by side: American sent 1.50 s, heard 3.00 s; German sent 3.00 s, heard 6.00 s"),
            std::string::npos)
      << t;
  std::size_t at = 0;
  while (at < t.size()) {
    const std::size_t nl = t.find('\n', at);
    // On a last line without a newline, nl is npos; the count is then far too large and substr
    // cuts it at the end of the text. The step below ends the loop in that case.
    const std::string line = t.substr(at, nl - at);
    EXPECT_LE(DisplayWidth(line), 120u) << line;
    at = nl == std::string::npos ? t.size() : nl + 1;
  }
  // A bot without a match still gets its row, so nobody drops out of the table unseen.
  EXPECT_NE(t.find("dan "), std::string::npos) << t;
}

// Checks even shares (120 bots in 4 rooms make 30 each), room names counted from 1, and fewer
// rooms than asked for when there are too few bots.
TEST(MatchRooms, TheFleetIsDealtOutAmongTheRooms) {
  const auto one = SplitIntoMatches(8, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].room, "play-1");
  EXPECT_EQ(one[0].members.size(), 8u);
  const auto four = SplitIntoMatches(120, 4);
  ASSERT_EQ(four.size(), 4u);
  for (const auto& g : four) EXPECT_EQ(g.members.size(), 30u) << g.room;
  EXPECT_EQ(four[3].room, "play-4");
  EXPECT_EQ(SplitIntoMatches(2, 5).size(), 2u);  // no empty rooms
  const auto args = MatchArgs("127.0.0.1:7", four[1], MatchRules{}, 3, 200);
  // Gives the argument that follows a flag. The bound i + 1 < size keeps the read inside the list,
  // also when it is empty, and a flag standing last with no value counts as missing.
  auto after = [&](const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == flag) return args[i + 1];
    return std::string("(none)");
  };
  // Two flags are easy to mix up: --match-room takes the name of the group's room, --room the
  // server's address. Index 1 is the second group, hence play-2.
  EXPECT_EQ(after("--match-room"), "play-2");
  EXPECT_EQ(after("--expected-players"), "30");
  EXPECT_EQ(after("--room"), "127.0.0.1:7");
}

}  // namespace
}  // namespace ferrox::bots
