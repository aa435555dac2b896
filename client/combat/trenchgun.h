#pragma once
// trenchgun: the pump-action shotgun. Several rays per shot, a pump after
// every shell but the last, and shells loaded one at a time by one of two
// routines (from a part-filled or from an empty magazine). Its stance step
// lets the hip stance run while it is retracted.
#include "client/combat/firearm.h"

namespace ferrox::combat {

class trenchgun : public engine::Cloneable<trenchgun, firearm> {
 public:
  Sound pumpSound, reloadonceSound, reloadlast2Sound;
  Clip toreloadAnim, reloadonceAnim, reloadlastAnim, reloadlast2Anim, pumpAnim;
  engine::GameObjectHandle handshell;  ///< the shell in the loading hand

  trenchgun();

  void fire() override;
  void reload() override;
  void OnCloned(const engine::CloneMap& map) override;

 protected:
  void HideParts() override;

 private:
  void Shot();
  engine::Routine setfire();
  /// Both reload routines: `fromEmpty` picks the empty routine's waits and closing.
  engine::Routine setreload(bool fromEmpty);
};

}  // namespace ferrox::combat
