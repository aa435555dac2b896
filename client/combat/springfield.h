#pragma once
// springfield: the other bolt-action rifle; it has no clip and always loads
// one cartridge at a time, a spent case first when it was emptied.
#include "client/combat/bolt_rifle.h"

namespace ferrox::combat {

class springfield : public engine::Cloneable<springfield, boltrifle> {
 public:
  springfield() : Cloneable(FirearmRules{}) {}

  void reload() override;

 private:
  engine::Routine setreload();
};

}  // namespace ferrox::combat
