#pragma once
// Kar98: the bolt-action rifle. Reloads go by clip when the rifle is empty
// (the clip model hidden for part of it) and one cartridge at a time
// otherwise.
#include "client/combat/bolt_rifle.h"

namespace ferrox::combat {

class Kar98 : public engine::Cloneable<Kar98, boltrifle> {
 public:
  engine::GameObjectHandle clipShell;

  Kar98() : Cloneable(FirearmRules{}) {}

  void reload() override;
  void OnCloned(const engine::CloneMap& map) override;

 protected:
  void ReadyParts() override;

 private:
  engine::Routine setreload(float length);
  engine::Routine hideClip(float length);
};

}  // namespace ferrox::combat
