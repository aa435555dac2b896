/*
 * Keeps a roster and a list of deaths and works out scores from them on request, so there is no
 * running total to keep in step. Deaths enter through AddDeath, directly or by ReadDeaths, and
 * repeats stop there; Counts then decides which of them are kills. ScoreOf feeds Scores, Scores
 * feeds SideTotal, and Winner compares the two totals. ReadRoster and ReadDeaths merge into what
 * is already held and clear nothing first.
 */
#include "client/match/scoreboard.h"

#include <algorithm>
#include <cstdio>

namespace ferrox::match {

// Anything but German, the empty side included, gives German.
std::string OtherSide(const std::string& side) { return side == kGerman ? kAmerican : kGerman; }

void Scoreboard::AddPlayer(const MatchPlayer& p) {
  if (p.uid.empty()) return;
  for (auto& known : m_players)
    if (known.uid == p.uid) {
      if (!p.nick.empty()) known.nick = p.nick;
      if (known.side.empty()) known.side = p.side;
      return;
    }
  m_players.push_back(p);
}

const MatchPlayer* Scoreboard::FindPlayer(const std::string& uid) const {
  for (const auto& p : m_players)
    if (p.uid == uid) return &p;
  return nullptr;
}

bool Scoreboard::AddDeath(const Death& d) {
  if (d.victim.empty() || d.deathNo <= 0) return false;
  // The key is the victim and its deathNo alone, so the first report fixes killer and weapon:
  // after victim "7", death 2, by "9", the same death by "4" is dropped.
  auto [it, fresh] = m_seen.emplace(std::make_pair(d.victim, d.deathNo), m_deaths.size());
  if (!fresh) return false;
  m_deaths.push_back(d);
  return true;
}

// Looks both players up at the time of asking, so a death heard before its players are on the
// roster becomes a kill once they are added with their sides.
bool Scoreboard::Counts(const Death& d) const {
  if (d.killer.empty() || d.killer == d.victim) return false;
  const MatchPlayer* killer = FindPlayer(d.killer);
  const MatchPlayer* victim = FindPlayer(d.victim);
  return killer && victim && !killer->side.empty() && killer->side != victim->side;
}

PlayerScore Scoreboard::ScoreOf(const std::string& uid) const {
  PlayerScore s;
  if (const MatchPlayer* p = FindPlayer(uid)) s.player = *p;
  // Set again for a uid not on the roster, which still gets its deaths but no kills, as Counts
  // needs a known killer.
  s.player.uid = uid;
  for (const auto& d : m_deaths) {
    if (d.victim == uid) ++s.deaths;
    if (d.killer == uid && Counts(d)) ++s.kills;
  }
  return s;
}

std::vector<PlayerScore> Scoreboard::Scores() const {
  std::vector<PlayerScore> out;
  out.reserve(m_players.size());
  for (const auto& p : m_players) out.push_back(ScoreOf(p.uid));
  return out;
}

SideScore Scoreboard::SideTotal(const std::string& side) const {
  SideScore t{side};
  for (const auto& s : Scores())
    if (s.player.side == side) {
      // If German A kills American B and then German C, the German side has 1 kill and 1 death,
      // the American side 0 kills and 1 death.
      t.kills += s.kills;
      t.deaths += s.deaths;
    }
  return t;
}

std::optional<std::string> Scoreboard::Winner() const {
  const int g = SideTotal(kGerman).kills, a = SideTotal(kAmerican).kills;
  if (g == a) return std::nullopt;
  return std::string(g > a ? kGerman : kAmerican);
}

roomnet::Value Scoreboard::RosterValue() const {
  roomnet::ValueList list;
  for (const auto& p : m_players) list.emplace_back(roomnet::ValueList{p.uid, p.nick, p.side});
  return list;
}

roomnet::Value Scoreboard::DeathsValue() const {
  roomnet::ValueList list;
  for (const auto& d : m_deaths) list.emplace_back(roomnet::ValueList{d.victim, d.deathNo, d.killer, d.weapon});
  return list;
}

void Scoreboard::ReadRoster(const roomnet::Value& v) {
  for (const auto& e : v.AsList()) {
    const auto& f = e.AsList();
    // Size and order must match what RosterValue writes: uid, nick, side. An entry that doesn't
    // fit is skipped and the rest are still read.
    if (f.size() != 3 || !f[0].Is<std::string>()) continue;
    AddPlayer({f[0].AsString(), f[1].AsString(), f[2].AsString()});
  }
}

void Scoreboard::ReadDeaths(const roomnet::Value& v) {
  for (const auto& e : v.AsList()) {
    const auto& f = e.AsList();
    if (f.size() != 4 || !f[0].Is<std::string>()) continue;
    AddDeath({f[0].AsString(), static_cast<int>(f[1].AsInt()), f[2].AsString(), f[3].AsString()});
  }
}

std::string Scoreboard::Table() const {
  std::string out;
  char line[160];
  for (const auto& s : Scores()) {
    std::snprintf(line, sizeof line, "%-16s %-9s kills %3d deaths %3d\n", s.player.nick.c_str(), s.player.side.c_str(),
                  s.kills, s.deaths);
    out += line;
  }
  for (const char* side : {kGerman, kAmerican}) {
    const SideScore t = SideTotal(side);
    std::snprintf(line, sizeof line, "%-16s %-9s kills %3d deaths %3d\n", "side", side, t.kills, t.deaths);
    out += line;
  }
  const auto w = Winner();
  out += "winner: " + (w ? *w : std::string("none (draw)")) + "\n";
  return out;
}

}  // namespace ferrox::match
