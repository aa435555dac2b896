#pragma once
// The match phase of `ferrox play`: which bots play in which room, the
// `ferrox client --match` options they get, the table of each match from the
// clients' "match" members, and the checks that the numbers agree: every
// kill is some player's death, every client saw the master's scoreboard, the
// submitted results equal it, and the ranking shows them.

#include <cstddef>
#include <string>
#include <vector>

#include "game/bots/play_session.h"

namespace ferrox::bots {

/// One match: its room and its players (indexes into the fleet).
struct MatchGroup {
  std::string room;
  std::vector<std::size_t> members;
};

/// The fleet dealt round-robin into `matches` rooms ("play-1", ...); each
/// room's players split into sides by the match itself.
std::vector<MatchGroup> SplitIntoMatches(std::size_t fleetSize, int matches);

/// The `ferrox client` options of a bot that fights a match of
/// `expectedPlayers` (the room's settings should it be the master).
std::vector<std::string> MatchOptions(const MatchRules& rules, int expectedPlayers, int seed, double matchTimeout);

/// The `ferrox client` options that send a bot into `group`'s match.
std::vector<std::string> MatchArgs(const std::string& roomServer, const MatchGroup& group, const MatchRules& rules,
                                   int seed, double matchTimeout);

/// Seconds a match client may take: signing in, the gathering, warm-up,
/// round, scoreboard, results and the ranking read afterwards.
double MatchClientSeconds(const MatchRules& rules, double signInSeconds);

/// One row per bot (side, kills, deaths, shots, hits, accuracy, grenades,
/// melee kills, voice seconds sent and heard, frames a second in the round),
/// the winner and the frame rates' spread, from the clients' lines; a bot
/// without a "match" member shows dashes.
std::string FormatMatchTable(const std::string& room, const std::vector<BotResult>& players);

/// A place on the account server's ranking.
struct RankRow {
  int place = 0;
  std::string nick;
  int kills = 0;
};

/// What does not agree in one match, one sentence each; empty when all does.
/// `ranking` is the account server's (rows of the players that were found).
std::vector<std::string> CheckMatch(const std::vector<BotResult>& players, const std::vector<RankRow>& ranking);

}  // namespace ferrox::bots
