#pragma once
// RoleNetSync: a role's network presence. On the owner's device it streams
// the role's transform (through the NetworkView that observes it), keeps the
// role machine's synchronised variables "hitpoints" and "stance" (0 standing,
// 1 crouched) current from the player body, and when the body dies tells the
// others where the dead body lies and removes the role from the room. On the
// other devices it switches the local player's behaviours off, shows the
// streamed movement interpolated a little in the past (so 20 Hz looks
// smooth), applies the streamed hit points and stance to the body, and lays
// the dead body where the owner died. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "client/spawn/role_snapshots.h"
#include "engine/scene/behaviour.h"
#include "roomnet/network_view.h"

namespace fsm {
class Fsm;
}
namespace ferrox::combat {
class playercontroller;
}

namespace ferrox::spawn {

class RoleNetSync : public engine::Cloneable<RoleNetSync, engine::Behaviour>, public roomnet::ViewObserver {
 public:
  /// How far in the past remote roles are shown, seconds (two send intervals at 20 Hz).
  float interpolationBackTime = 0.1f;
  /// How long a stalled stream is extrapolated before the role stops, seconds.
  float maxExtrapolation = 0.25f;
  /// A jump farther than this between two snapshots (a respawn or a move to
  /// a round's start) is shown at once rather than slid across the map, metres.
  float teleportDistance = 5.0f;
  /// Laid where another player's role died (its own device lays the body itself).
  engine::GameObjectHandle deadBody;
  /// The role's machine whose "hitpoints" and "stance" are synchronised.
  std::string machineName = "Role";
  /// Behaviours that only the owner runs (input, camera, weapons).
  std::vector<std::string> localOnly{"playercontroller", "bodyturn", "camerapitch",  "weaponinventory",
                                     "AimScript",        "Camera",   "AudioListener"};

  static constexpr const char* kDiedRpc = "RoleDied";

  void OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo& info) override;
  /// Shows the state at `serverNowMs` less the back time (remote roles only).
  void Interpolate(std::int64_t serverNowMs);
  /// Remote: owner-only behaviours off; owner: on. Done on every spawn.
  void ApplyOwnership();
  bool isRemote() const;
  /// Remote: the streamed "hitpoints" and "stance" onto the body and its capsule.
  void ApplyStreamedState();
  const RoleSnapshots& snapshots() const { return m_snapshots; }

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void OnCloned(const engine::CloneMap& map) override;
  std::string TypeName() const override { return "RoleNetSync"; }

 private:
  fsm::Fsm* Machine() const;
  void MirrorToMachine();
  void OnDied(const engine::ParamArr& args, const roomnet::MessageInfo& info);

  engine::ComponentHandle<roomnet::NetworkView> m_view;
  engine::ComponentHandle<combat::playercontroller> m_body;
  RoleSnapshots m_snapshots;
  int m_appliedFor = -1;  ///< view id the ownership was applied for
};

/// Removes its object `lifetime` seconds after it starts (dead bodies).
class DeadBody : public engine::Cloneable<DeadBody, engine::Behaviour> {
 public:
  float lifetime = 30;
  void Start() override;
  std::string TypeName() const override { return "DeadBody"; }
};

}  // namespace ferrox::spawn
