#pragma once
// MatchFlow — one match in the room, on the scene object "Match Flow" with
// its NetworkView (scene view id 2). Phases run Gathering -> WarmUp -> Round
// -> Over -> Lobby and never back. The master client decides each step and
// publishes it as room properties (phase, when it ends in server time, the
// roster with the fixed sides, the deaths, the winner, the results stored),
// so a player joining late and a master taking over read the match from the
// room; every player follows the properties, never runs ahead of them.
//
// A death is reported by the victim's own device as the call
// "MatchDeath" to everyone (ReportDeath; the flow watches the own role and
// reports its deaths itself); a call whose sender is not the victim is dropped.
// At Over the master submits each player's result to the account server and
// the scoreboard is logged; at Lobby every player leaves the room.
// Every phase change goes through SetPhase and raises the global machine
// event "MATCH / <PHASE>" on the runtime of this object's machine (else the
// process's). Main thread only; the room client's callbacks come inside its
// Service().

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/match/local_death_watch.h"
#include "client/match/match_settings.h"
#include "client/match/result_submitter.h"
#include "client/match/scoreboard.h"
#include "engine/scene/behaviour.h"
#include "roomnet/network_view.h"
#include "roomnet/room_listener.h"

namespace fsm {
class Runtime;
}
namespace roomnet {
class RoomClient;
}

namespace ferrox::session {
class RoomConnection;
}

namespace ferrox::match {

inline constexpr const char* kMatchFlowName = "Match Flow";

enum class MatchPhase { None = 0, Gathering, WarmUp, Round, Over, Lobby };
const char* PhaseName(MatchPhase p);
/// "MATCH / GATHER", "MATCH / WARM UP", ...; empty for None.
std::string PhaseEvent(MatchPhase p);

/// Room property keys.
namespace prop {
inline constexpr const char* kPhase = "matchPhase";
inline constexpr const char* kPhaseEnds = "matchPhaseEnds";
inline constexpr const char* kRoster = "matchRoster";
inline constexpr const char* kDeaths = "matchDeaths";
inline constexpr const char* kWinner = "matchWinner";
inline constexpr const char* kSubmitted = "matchSubmitted";
/// Player properties: the side (set by the side choice) and the account id.
inline constexpr const char* kSide = "side";
inline constexpr const char* kUid = "uid";
}  // namespace prop

class MatchFlow : public engine::Cloneable<MatchFlow, engine::Behaviour>, public roomnet::RoomListener {
 public:
  static constexpr const char* kDeathRpc = "MatchDeath";
  /// How long a late joiner may go without a side before the master gives it one.
  static constexpr std::int64_t kSideWaitMs = 3000;

  /// Used where the room does not set them.
  MatchSettings defaults;
  /// Leave the room when the match reaches Lobby.
  bool leaveRoomAtEnd = true;

  MatchFlow() = default;
  MatchFlow(const MatchFlow& o);
  ~MatchFlow() override;

  /// The local player died, killed by `killerActor` (0 or its own actor: by
  /// no enemy). Counted only during the round.
  void ReportDeath(int killerActor, const std::string& weapon);

  MatchPhase phase() const { return m_phase; }
  const Scoreboard& scoreboard() const { return m_board; }
  MatchSettings settings() const;
  /// Seconds left in the current phase by the room's clock; 0 when unknown.
  double SecondsLeft() const;
  /// The local player's account id and side ("" until known).
  std::string LocalUid() const;
  std::string LocalSide() const;
  /// Results the master has seen stored (uid -> place), this device only.
  const std::map<std::string, std::uint32_t>& storedPlaces() const { return m_places; }
  /// Results this device handed to the account server (as master), in order.
  const std::vector<MatchResult>& sentResults() const { return m_sent; }

  // ---- engine
  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "MatchFlow"; }

  // ---- room callbacks
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnRoomPropertiesChanged(const roomnet::Properties& changed) override;
  void OnMasterClientSwitched(const roomnet::RoomPlayer& newMaster) override;

 private:
  roomnet::RoomClient* Client() const;
  fsm::Runtime& Runtime() const;
  std::int64_t Now() const;
  void SetPhase(MatchPhase p);
  void ReadRoom();
  void Drive();
  void Publish(MatchPhase p, double seconds, roomnet::Properties extra = {});
  void FixRoster(bool all);
  void AddLateJoiners();
  void SubmitResults();
  void OnDeathCall(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  std::string UidOf(const roomnet::RoomPlayer& p) const;
  void Detach();

  session::RoomConnection* m_conn = nullptr;
  engine::ComponentHandle<roomnet::NetworkView> m_view;
  MatchPhase m_phase = MatchPhase::None;
  std::int64_t m_phaseEnds = 0;  // server ms
  Scoreboard m_board;
  int m_myDeaths = 0;
  std::size_t m_publishedDeaths = 0;
  LocalDeathWatch m_deathWatch;
  std::unique_ptr<ResultSubmitter> m_submitter;
  std::set<std::string> m_submitted;  // uids settled (room's list and ours)
  std::set<std::string> m_inFlight;
  std::map<std::string, std::uint32_t> m_places;
  std::vector<MatchResult> m_sent;
  std::map<std::string, std::int64_t> m_sidelessSince;  // uid -> server ms first seen without a side
};

}  // namespace ferrox::match
