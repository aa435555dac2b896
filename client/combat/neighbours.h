#pragma once
// The player body's small neighbours: the view pitch that takes recoil kicks,
// the body yaw with its climb flag and the ladder volume. The weapon
// inventory, whose hide-weapons flag the body raises, has its own header.
#include <vector>

#include "engine/physics/collider.h"
#include "client/combat/weaponinventory.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

/// Pitch of the view from "Mouse Y"; "dorecoil" (one float) adds
/// argument × 20 × frame time to it, a kick upwards.
class camerapitch : public engine::Cloneable<camerapitch, engine::Behaviour> {
 public:
  float sensitivityY = 2;
  float minimumY = -60;
  float maximumY = 60;
  float rotationY = 0;  ///< degrees, positive looks up

  void Awake() override;
  void Update() override;
};

/// Yaw of the body from "Mouse X"; while `climbing` (set by the controller in
/// ladder mode) the body keeps facing the ladder.
class bodyturn : public engine::Cloneable<bodyturn, engine::Behaviour> {
 public:
  float sensitivityX = 2;
  bool climbing = false;

  void Update() override;
};

/// A ladder: a trigger volume whose up axis is the ladder. While a body tagged
/// "Player" is inside, its controller climbs towards the axis.
class LadderVolume : public engine::Cloneable<LadderVolume, engine::Behaviour> {
 public:
  void OnTriggerEnter(engine::Collider& other) override { Touch(other, true); }
  void OnTriggerStay(engine::Collider& other) override { Touch(other, true); }
  void OnTriggerExit(engine::Collider& other) override { Touch(other, false); }

 private:
  void Touch(engine::Collider& other, bool inside);
};

}  // namespace ferrox::combat
