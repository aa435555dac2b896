#pragma once
// boltrifle: what the two bolt-action rifles share: the shot and the bolt
// worked after it (with a spent case), and the cartridge-by-cartridge loads.
#include "client/combat/firearm.h"

namespace ferrox::combat {

class boltrifle : public firearm {
 public:
  Sound boltactionSound, toReloadSound, reloadOnceSound, reloadLastSound;
  Clip boltactionAnim, toReloadAnim, reloadOnceAnim, reloadLastAnim;

  void fire() override;

 protected:
  using firearm::firearm;
  engine::Routine setFire();
  /// One cartridge: its clip and sound, the load at 0.4 of the clip, the rest
  /// of the clip after it.
  engine::Routine LoadCartridge(bool last);
};

}  // namespace ferrox::combat
