#pragma once
// panzershreck: the rocket launcher. No ray shooter: each shot spawns the
// rocket template at `projectilePos` (its flight and blast are the
// template's); reloads take the whole magazine, and there is no "Reload"
// button.
#include "client/combat/firearm.h"

namespace ferrox::combat {

class panzershreck : public engine::Cloneable<panzershreck, firearm> {
 public:
  engine::GameObjectHandle projectile, projectilePos;
  float smoothdamping = 2;  ///< not read
  int ammoToReload = 1;     ///< not read

  panzershreck();

  void fire() override;
  void reload() override;
  void OnCloned(const engine::CloneMap& map) override;
};

}  // namespace ferrox::combat
