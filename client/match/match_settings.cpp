/*
 * Turns match settings into room properties and back, driven by one table of keys, number kinds
 * and bounds. From starts with the defaults and overwrites those the room holds as numbers;
 * Missing gives the ones the room has no key for, ready to publish without touching what is there.
 */
#include "client/match/match_settings.h"

#include <algorithm>

namespace ferrox::match {

namespace {

// The last return serves every key not named above it, so a new row in kBounds needs a branch here
// and in Put, or it would read and write gatherSeconds.
double Get(const MatchSettings& s, const char* key) {
  const std::string k(key);
  if (k == "killLimit") return s.killLimit;
  if (k == "timeLimit") return s.timeLimit;
  if (k == "warmUp") return s.warmUp;
  if (k == "scoreboardSeconds") return s.scoreboardSeconds;
  if (k == "minPlayers") return s.minPlayers;
  if (k == "expectedPlayers") return s.expectedPlayers;
  return s.gatherSeconds;
}

void Put(MatchSettings& s, const char* key, double v) {
  const std::string k(key);
  if (k == "killLimit")
    s.killLimit = static_cast<int>(v);
  else if (k == "timeLimit")
    s.timeLimit = static_cast<float>(v);
  else if (k == "warmUp")
    s.warmUp = static_cast<float>(v);
  else if (k == "scoreboardSeconds")
    s.scoreboardSeconds = static_cast<float>(v);
  else if (k == "minPlayers")
    s.minPlayers = static_cast<int>(v);
  else if (k == "expectedPlayers")
    s.expectedPlayers = static_cast<int>(v);
  else
    s.gatherSeconds = static_cast<float>(v);
}

struct Bound {
  const char* key;
  bool whole;
  double lo, hi;
};
constexpr Bound kBounds[] = {
    {"killLimit", true, 1, 10000},        {"timeLimit", false, 1, 24 * 3600}, {"warmUp", false, 0, 600},
    {"scoreboardSeconds", false, 0, 600}, {"minPlayers", true, 1, 255},       {"expectedPlayers", true, 0, 255},
    {"gatherSeconds", false, 0, 3600},
};

bool Numeric(const roomnet::Value& v) {
  switch (v.type()) {
    case roomnet::ValueType::Int:
    case roomnet::ValueType::Long:
    case roomnet::ValueType::Float:
    case roomnet::ValueType::Double:
      return true;
    default:
      return false;
  }
}

}  // namespace

MatchSettings MatchSettings::From(const roomnet::Properties& props, const MatchSettings& defaults) {
  MatchSettings s = defaults;
  for (const Bound& b : kBounds) {
    auto it = props.find(b.key);
    if (it == props.end() || !Numeric(it->second)) continue;
    // Clamped while still a double, so a huge number can't overflow the cast to int in Put:
    // killLimit 50000 becomes 10000, timeLimit 0 becomes 1.
    Put(s, b.key, std::clamp(it->second.AsDouble(), b.lo, b.hi));
  }
  return s;
}

roomnet::Properties MatchSettings::Missing(const roomnet::Properties& props) const {
  roomnet::Properties out;
  for (const Bound& b : kBounds) {
    // The key alone decides, whatever its type: a killLimit held as text is not replaced, and From
    // passes over it.
    if (props.count(b.key)) continue;
    const double v = Get(*this, b.key);
    out[b.key] = b.whole ? roomnet::Value(static_cast<int>(v)) : roomnet::Value(v);
  }
  return out;
}

}  // namespace ferrox::match
