#pragma once
// AmmoPickup: a box of rounds on a trigger volume. A player body of this
// client (tagged "Player", its CombatNet this client's or none) that walks
// in gets `amount` more reserve for every weapon it carries that takes
// ammunition; the box is then gone for this client (its collider off) until
// `respawnSeconds` have passed. Each client keeps its own boxes: nothing is
// shared through the room.
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class AmmoPickup : public engine::Cloneable<AmmoPickup, engine::Behaviour> {
 public:
  int amount = 60;
  float respawnSeconds = 20;

  /// Whether the box is there to take now.
  bool available() const { return m_backAt < 0; }

  void OnTriggerEnter(engine::Collider& other) override;
  void Update() override;

 private:
  double m_backAt = -1;  // scene time it returns; -1 while it is there
};

}  // namespace ferrox::combat
