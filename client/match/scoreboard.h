#pragma once
// Scoreboard: who plays on which side and every death of the round, from
// which kills, deaths, side totals and the winner follow. A death is known by
// its victim and the victim's own count of deaths, so the same report heard
// twice (a remote call and the room's copy of the list) counts once. Pure
// data: no engine, no network.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "roomnet/value.h"

namespace ferrox::match {

inline constexpr const char* kGerman = "German";
inline constexpr const char* kAmerican = "American";

struct MatchPlayer {
  std::string uid;  ///< the account id, as text
  std::string nick;
  std::string side;  ///< kGerman or kAmerican
};

struct Death {
  std::string victim;  ///< uid
  int deathNo = 0;     ///< the victim's 1st, 2nd... death of the round
  std::string killer;  ///< uid; empty or the victim's own for a death by no enemy
  std::string weapon;
};

struct PlayerScore {
  MatchPlayer player;
  int kills = 0;
  int deaths = 0;
};

struct SideScore {
  std::string side;
  int kills = 0;
  int deaths = 0;
};

class Scoreboard {
 public:
  /// Adds or updates a player; a known player keeps its side (sides stay
  /// fixed once the round has them) unless it had none.
  void AddPlayer(const MatchPlayer& p);
  const MatchPlayer* FindPlayer(const std::string& uid) const;
  const std::vector<MatchPlayer>& players() const { return m_players; }

  /// False when the same death was already counted.
  bool AddDeath(const Death& d);
  const std::vector<Death>& deaths() const { return m_deaths; }
  void ClearDeaths() {
    m_deaths.clear();
    m_seen.clear();
  }

  /// Kills of a player: deaths of players of the other side it caused.
  /// A team kill or a death by no enemy counts as a death only.
  PlayerScore ScoreOf(const std::string& uid) const;
  std::vector<PlayerScore> Scores() const;  ///< in roster order
  SideScore SideTotal(const std::string& side) const;
  /// The side with more kills; none on a draw.
  std::optional<std::string> Winner() const;

  /// The roster and the deaths as room-property values, and back; a value of
  /// another shape reads as nothing (it comes from other players).
  roomnet::Value RosterValue() const;
  roomnet::Value DeathsValue() const;
  void ReadRoster(const roomnet::Value& v);
  void ReadDeaths(const roomnet::Value& v);

  /// The table the scoreboard shows, one line per player then the sides.
  std::string Table() const;

 private:
  bool Counts(const Death& d) const;

  std::vector<MatchPlayer> m_players;
  std::vector<Death> m_deaths;
  std::map<std::pair<std::string, int>, std::size_t> m_seen;
};

/// The other side's name.
std::string OtherSide(const std::string& side);

}  // namespace ferrox::match
