#pragma once
// The settings of a match room, as room properties with defaults that suit a
// short bot match; the master writes the ones the room lacks, so every
// player and any later master reads the same.

#include <string>

#include "roomnet/value.h"

namespace ferrox::match {

struct MatchSettings {
  int killLimit = 10;           ///< a side with this many kills wins at once
  float timeLimit = 120;        ///< seconds of the round
  float warmUp = 5;             ///< seconds between sides fixed and the round
  float scoreboardSeconds = 5;  ///< seconds the scoreboard shows before the lobby
  int minPlayers = 2;           ///< players needed before the gathering may end
  int expectedPlayers = 0;      ///< the gathering ends early once this many are in (0: only by time)
  float gatherSeconds = 20;     ///< longest gathering once minPlayers are in

  /// Settings from `props`, each missing or ill-typed one from `defaults`;
  /// values outside sane bounds are clamped.
  static MatchSettings From(const roomnet::Properties& props, const MatchSettings& defaults);
  /// The properties of these settings that `props` does not hold yet.
  roomnet::Properties Missing(const roomnet::Properties& props) const;
};

}  // namespace ferrox::match
