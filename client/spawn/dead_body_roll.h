#pragma once
// Dead bodies for players who arrive while a match runs. A body is laid on
// every device in the room when its role dies (RoleNetSync's "RoleDied"),
// so a player joining later would not see the bodies already lying. The
// dying player therefore also keeps its bodies still lying in its player
// property "deadBodies" ([position, rotation, server ms of the death] each,
// the last few within their lifetime), and DeadBodyRoll, in the first frame
// its client is in a room, lays the bodies of the others' lists that have
// time left, for the time they have left. Bodies of players who have left
// the room are not shown to later arrivals. Main thread only.
#include <cstdint>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"

namespace roomnet {
class RoomClient;
}

namespace ferrox::spawn {

inline constexpr const char* kDeadBodiesProperty = "deadBodies";
/// The most bodies a player's list keeps.
inline constexpr std::size_t kMaxListedBodies = 8;

/// Adds a body that lies from now on for `lifetime` seconds to the local
/// player's list, dropping those whose time is up.
void PublishDeadBody(roomnet::RoomClient& client, engine::Vec3 position, engine::Quat rotation, float lifetime);

/// How long a body of `bodyTemplate` lies: its DeadBody's lifetime, else 30 s.
float DeadBodyLifetime(const engine::GameObject* bodyTemplate);

class DeadBodyRoll : public engine::Cloneable<DeadBodyRoll, engine::Behaviour> {
 public:
  /// The body laid (the scene's dead-body template).
  engine::GameObjectHandle deadBody;

  /// Bodies this roll laid since it arrived in the current room.
  int laid() const { return m_laid; }

  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;
  std::string TypeName() const override { return "DeadBodyRoll"; }

 private:
  bool m_done = false;  ///< laid for the current stay in a room
  int m_laid = 0;
};

}  // namespace ferrox::spawn
