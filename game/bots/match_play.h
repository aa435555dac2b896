#pragma once
// MatchPlay: the match brain of `ferrox client`. Once the match scene is
// loaded and the player is in its room, the fight driver (MatchBotDriver,
// put on the scene as it is built) plays the own role through the touch
// controls; this brain watches the match as the player's screen would show
// it, until the match flow ends and the lobby is back, then opens the
// lobby's ranking and pages through it to the player's own row. Its report
// is the "match" member of the client's JSON line.

#include <map>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/match/result_submitter.h"
#include "client/match/scoreboard.h"
#include "engine/scene/component.h"
#include "game/bots/bot.h"

namespace engine {
class Engine;
class Scene;
}  // namespace engine

namespace ferrox::combat {
class CombatNet;
}
namespace ferrox::game {
class MatchBotDriver;
}
namespace ferrox::match {
class MatchFlow;
}

namespace ferrox::bots {

struct MatchPlan {
  std::string room;              ///< the match room the scene joins; empty keeps the scene's
  std::string level = "normal";  ///< the fight driver's difficulty
  int seed = 1;                  ///< its random seed
  // Room settings this client writes when it is the master and the room has
  // none yet; unset ones keep the scene's.
  std::optional<int> killLimit;
  std::optional<float> timeLimit;
  std::optional<float> warmUp;
  std::optional<int> expectedPlayers;
  double joinTimeout = 60;    ///< from the start to the player in the match room
  double matchTimeout = 600;  ///< from the room to the lobby
  double screenTimeout = 20;  ///< longest wait for a screen to show or fill
};

struct MatchReport {
  std::string room;  ///< the match room's name
  std::string side;
  std::string uid;
  int kills = 0, deaths = 0;  ///< the scoreboard's, for this player
  int shots = 0;              ///< firearm shots
  int hits = 0;               ///< shots and strikes that hit another player
  int hitsTaken = 0;          ///< hits of others applied to this player
  int grenades = 0;           ///< grenades thrown (taps of the throw button)
  int meleeKills = 0;
  double voiceSent = 0, voiceHeard = 0;                     ///< seconds
  std::map<std::uint8_t, std::uint64_t> voiceHeardByGroup;  ///< frames heard, by the audio group they were sent to
  double roundFps = 0;  ///< frames this client ran per second of wall time in the round (60: it kept up)
  std::vector<match::PlayerScore> scoreboard;  ///< as this client saw it last
  std::vector<match::Death> deathList;         ///< the round's deaths the scoreboard counts
  std::string winner;                          ///< "" for a draw
  bool master = false;                         ///< was the master client when the round ended
  std::vector<match::MatchResult> submitted;   ///< what this client sent to the account server
  std::string phase;                           ///< the last match phase seen
  int killsBefore = -1;                        ///< the profile's kill total when the match began
  // The lobby's ranking screen afterwards: this player's row (0: not found).
  int rankPlace = 0;
  int rankKills = -1;
  int rankPage = 0;
  bool done = false;  ///< back in the lobby with the ranking read
};

nlohmann::json MatchReportJson(const MatchReport& r);

class MatchPlay {
 public:
  MatchPlay(engine::Engine& engine, MatchPlan plan);
  ~MatchPlay();
  MatchPlay(const MatchPlay&) = delete;
  MatchPlay& operator=(const MatchPlay&) = delete;

  /// Prepares a freshly built match scene: the plan's room settings on its
  /// match flow and the fight driver on the touch controls.
  void PrepareScene(engine::Scene& scene);
  /// From the scene load (or before it) to the ranking read in the lobby.
  BotTask Play(Bot& bot);
  const MatchReport& Report() const { return m_report; }

 private:
  /// Reads what the match shows now; every frame while the match scene is up.
  void Sample();
  match::MatchFlow* Flow() const;
  BotTask ReadRanking(Bot& bot);

  engine::Engine& m_engine;
  MatchPlan m_plan;
  MatchReport m_report;
  engine::ComponentHandle<game::MatchBotDriver> m_driver;
  // Each death ends a role; its counts are kept when the next one spawns.
  engine::ComponentHandle<combat::CombatNet> m_role;
  int m_roleShots = 0, m_roleHits = 0, m_roleMelee = 0, m_roleTaken = 0;
  int m_baseShots = 0, m_baseHits = 0, m_baseMelee = 0, m_baseTaken = 0;
  bool m_objectiveSet = false;
  // The round's frames against the wall clock: whether this client kept up.
  int m_roundFrames = 0;
  std::chrono::steady_clock::time_point m_roundStart{};
};

}  // namespace ferrox::bots
