#pragma once
// Sides of a match. Each player publishes its team's key as the player
// property "team" ("" alone); the master client then gives every player
// that has a key and no side yet a side — its team-mates' side while that
// has room, else the emptier one — and publishes it as the player property
// "side" ("German" or "American"). A new master takes over whoever is left.
// Main thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "fsm/action.h"
#include "fsm/param.h"
#include "roomnet/room_listener.h"

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace roomnet {
class RoomClient;
}

namespace ferrox::spawn {

enum class Side { German, American };

inline constexpr const char* kSideProperty = "side";
inline constexpr const char* kTeamProperty = "team";
/// The scene object holding "German" and "American", whose children are the spawn points.
inline constexpr const char* kSpawnPointsName = "SpawnPoints";
inline constexpr int kMaxPerSide = 15;

const char* SideName(Side side);
std::optional<Side> SideFromName(const std::string& name);

struct SeatedPlayer {
  std::string team;  ///< "" for a player alone
  std::optional<Side> side;
};

/// The side for a newcomer of `team`: where its team-mates already are while
/// that side has fewer than `perSide`, else the side with fewer players
/// (German on a tie).
Side ChooseSide(const std::vector<SeatedPlayer>& seated, const std::string& team, int perSide = kMaxPerSide);

/// A player's side as the room last published it.
std::optional<Side> PublishedSide(const roomnet::RoomClient& client, int actor);

/// The first of `points`, from index `start` on and wrapping, with no one
/// within `radius` of it; when every point is taken, the one whose nearest
/// player is farthest. Null when there are no points.
engine::GameObject* FreeSpawnPoint(const std::vector<engine::GameObject*>& points,
                                   const std::vector<engine::Vec3>& occupied, std::size_t start, float radius);

/// The spawn points of a side ("SpawnPoints/German", "SpawnPoints/American"), in child order.
std::vector<engine::GameObject*> SpawnPointsOf(engine::Scene& scene, Side side);

/// This client's role template of a side among the children of "LocalRolePrefabList".
engine::GameObject* RoleTemplateOf(engine::Scene& scene, Side side);

/// Hands out the sides while this client is the master. One per match scene.
class SideReferee : public engine::Behaviour, public roomnet::RoomListener {
 public:
  void Awake() override;
  /// A scene loaded inside the room may find players already waiting.
  void Start() override { Referee(); }
  void OnDestroy() override;
  std::string TypeName() const override { return "SideReferee"; }

  /// Gives a side to every player waiting for one; nothing unless master.
  void Referee();

  void OnJoinedRoom() override { Referee(); }
  void OnLeftRoom() override { m_decided.clear(); }
  void OnPlayerLeft(const roomnet::RoomPlayer& p) override { m_decided.erase(p.actorNumber); }
  void OnMasterClientSwitched(const roomnet::RoomPlayer&) override { Referee(); }
  void OnPlayerPropertiesChanged(const roomnet::RoomPlayer&, const roomnet::Properties&) override { Referee(); }

 private:
  roomnet::RoomClient* Client() const;
  /// Sides sent but not yet echoed by the room, so that one frame's newcomers are counted.
  std::map<int, Side> m_decided;
  bool m_listening = false;
};

/// Publishes this player's team key, waits for the master's side, then
/// stores the side's name, its role template and a free spawn point of it.
/// With the side already known (a respawn) it only picks the point.
class FerroxChooseSideAction : public fsm::Action {
 public:
  fsm::VarRef sideVariable{fsm::VarKind::String};
  fsm::VarRef templateVariable{fsm::VarKind::GameObject};
  fsm::VarRef spawnPointVariable{fsm::VarKind::GameObject};
  /// No one within this distance of a free point.
  fsm::Param<float> freeRadius{2.0f};
  /// Fired when the client is connected but in no room (a scene started before joining).
  fsm::EventParam notInRoomEvent;
  /// Fired when the client is not connected yet; unset, `notInRoomEvent` serves.
  fsm::EventParam offlineEvent;

  void Params(fsm::ParamList& p) override {
    p("sideVariable", sideVariable)("templateVariable", templateVariable)("spawnPointVariable", spawnPointVariable)(
        "freeRadius", freeRadius)("notInRoomEvent", notInRoomEvent)("offlineEvent", offlineEvent);
  }
  void OnEnter() override;
  void OnUpdate() override;

 private:
  roomnet::RoomClient* Client() const;
  /// True once the side is known and the variables are set.
  bool TryResolve();
};

}  // namespace ferrox::spawn
