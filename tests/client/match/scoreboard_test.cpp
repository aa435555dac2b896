/*
 * Exercises a scoreboard that derives player scores, side totals and the winner from a roster and
 * a list of deaths. The tests start from the same four players and feed deaths in one by one, or
 * as the list value that one board writes and another reads. A death is known by its victim and
 * that victim's own death number, which is what lets repeated reports be dropped.
 */
#include "client/match/scoreboard.h"

#include <gtest/gtest.h>

namespace ferrox::match {
namespace {

// Players 1 and 2 are German, 3 and 4 American; the expected kills and totals below depend on this
// split.
Scoreboard FourPlayers() {
  Scoreboard b;
  b.AddPlayer({"1", "anna", kGerman});
  b.AddPlayer({"2", "bert", kGerman});
  b.AddPlayer({"3", "carl", kAmerican});
  b.AddPlayer({"4", "dora", kAmerican});
  return b;
}

TEST(Scoreboard, KillsCountOnlyAcrossSidesAndEveryDeathCounts) {
  struct Case {
    const char* what;
    // In order: the victim's id, the number of that victim's death, the killer's id and the cause.
    Death death;
    int killerKills, victimDeaths;
  };
  const Case cases[] = {
      {"enemy kill", {"3", 1, "1", "kar98"}, 1, 1},
      {"team kill", {"2", 1, "1", "mp40"}, 0, 1},
      {"own grenade", {"1", 1, "1", "grenade"}, 0, 1},
      {"no killer", {"4", 1, "", "fall"}, 0, 1},
      {"killer not in the roster", {"3", 1, "99", "kar98"}, 0, 1},
  };
  for (const auto& c : cases) {
    Scoreboard b = FourPlayers();
    EXPECT_TRUE(b.AddDeath(c.death)) << c.what;
    // A fall has an empty killer, so there is no score to look up. The unknown id 99 is looked up
    // and must read as 0 kills.
    if (!c.death.killer.empty()) { EXPECT_EQ(b.ScoreOf(c.death.killer).kills, c.killerKills) << c.what; }
    EXPECT_EQ(b.ScoreOf(c.death.victim).deaths, c.victimDeaths) << c.what;
    int kills = 0, deaths = 0;
    for (const auto& s : b.Scores()) kills += s.kills, deaths += s.deaths;
    EXPECT_LE(kills, deaths) << c.what;  // every kill is someone's death
  }
}

TEST(Scoreboard, TheSameDeathHeardTwiceCountsOnce) {
  Scoreboard b = FourPlayers();
  EXPECT_TRUE(b.AddDeath({"3", 1, "1", "kar98"}));
  EXPECT_FALSE(b.AddDeath({"3", 1, "1", "kar98"}));
  // A new number makes this a second death of the same victim, so it counts.
  EXPECT_TRUE(b.AddDeath({"3", 2, "2", "kar98"}));
  EXPECT_FALSE(b.AddDeath({"3", 0, "2", "kar98"}));  // deaths are numbered from 1
  EXPECT_EQ(b.ScoreOf("3").deaths, 2);

  // The room's copy of the list adds nothing new.
  Scoreboard other = FourPlayers();
  other.ReadDeaths(b.DeathsValue());
  other.ReadDeaths(b.DeathsValue());
  EXPECT_EQ(other.deaths().size(), 2u);
  // The two deaths of player 3 were caused by 1 and 2, both German, hence 2 kills for the side
  // even after two reads.
  EXPECT_EQ(other.SideTotal(kGerman).kills, 2);
}

TEST(Scoreboard, SideTotalsAndWinner) {
  Scoreboard b = FourPlayers();
  EXPECT_FALSE(b.Winner().has_value());
  b.AddDeath({"3", 1, "1", "kar98"});
  b.AddDeath({"1", 1, "4", "thompson"});
  EXPECT_FALSE(b.Winner().has_value()) << "1 to 1 is a draw";
  // This takes the Germans from 1 to 1 up to 2 to 1.
  b.AddDeath({"4", 1, "2", "shovel"});
  EXPECT_EQ(b.Winner(), std::optional<std::string>(kGerman));
  const SideScore g = b.SideTotal(kGerman), a = b.SideTotal(kAmerican);
  EXPECT_EQ(g.kills, 2);
  EXPECT_EQ(g.deaths, 1);
  EXPECT_EQ(a.kills, 1);
  EXPECT_EQ(a.deaths, 2);
}

TEST(Scoreboard, SidesStayFixedAndTheRosterSurvivesTheRoom) {
  Scoreboard b = FourPlayers();
  // Adding a known id again renames the player but must not move it to the other side, or kills
  // already counted would change their meaning.
  b.AddPlayer({"1", "anna2", kAmerican});
  EXPECT_EQ(b.FindPlayer("1")->side, kGerman);
  EXPECT_EQ(b.FindPlayer("1")->nick, "anna2");
  Scoreboard copy;
  copy.ReadRoster(b.RosterValue());
  ASSERT_EQ(copy.players().size(), 4u);
  EXPECT_EQ(copy.FindPlayer("4")->side, kAmerican);
}

TEST(Scoreboard, ValuesOfAnotherShapeReadAsNothing) {
  Scoreboard b = FourPlayers();
  b.ReadDeaths(roomnet::Value(7));
  // Three malformed entries: a number in place of a list, a list that is too short, and one of
  // full length whose victim is the number 3 instead of the text "3".
  b.ReadDeaths(roomnet::ValueList{roomnet::Value(1), roomnet::ValueList{roomnet::Value(3)},
                                  roomnet::ValueList{roomnet::Value(3), 1, "1", "x"}});
  EXPECT_TRUE(b.deaths().empty());
  b.ReadRoster(roomnet::ValueList{roomnet::ValueList{"9"}});
  EXPECT_EQ(b.players().size(), 4u);
}

}  // namespace
}  // namespace ferrox::match
