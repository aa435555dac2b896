#pragma once
// The lobby phase of `ferrox play`: the signed-in fleet befriends each other
// in pairs, chats and reads the ranking; afterwards its table and the
// account server's own view of every bot's friends and notices.

#include <cstddef>
#include <string>
#include <vector>

#include "game/bots/play_session.h"

namespace ferrox::bots {

/// Who befriends whom in the lobby, by index into the fleet: bot 2k applies
/// to bot 2k+1 (an odd one out sits the lobby out). Every applicant first
/// tries a message with the listed word; the first pair ends unfriended.
struct LobbyPairing {
  std::size_t applicant = 0;
  std::size_t peer = 0;
  bool unfriend = false;
};
std::vector<LobbyPairing> PairUp(std::size_t fleetSize);

/// The `ferrox client` options that send bot `self` to the lobby with `peer`.
std::vector<std::string> LobbyArgs(const BotResult& peer, bool applicant, bool unfriend,
                                   const std::string& badWordText);

/// The lobby steps of each bot (friend, chat, reply, notice, unfriend,
/// ranking in words, seconds), from the "social" member of its line.
std::string FormatLobbyTable(const std::vector<BotResult>& results);

/// The lobby bot's ranking cell ("9 on page 1, 我的排名 2") in plain words
/// ("page 1 lists 9 players, own rank 2"); other text as it is.
std::string RankingInWords(const std::string& cell);

}  // namespace ferrox::bots
