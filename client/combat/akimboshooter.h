#pragma once
// akimboshooter: a pair of pistols fired in turn, left first. The turn
// (`fireleft`) is never reset, so it carries across put-away and take-out.
// The muzzle flash reads the turn before the shot flips it, shell ejection
// after its delay: a left shot drops its case at `shellPos1`.
#include "client/combat/firearm.h"

namespace ferrox::combat {

class akimboshooter : public engine::Cloneable<akimboshooter, firearm> {
 public:
  engine::ComponentHandle<engine::AudioSource> fireAudioSource1, fireAudioSource2;
  Clip fireAnim1, fireAnim2;
  engine::GameObjectHandle shellPos1, shellPos2, muzzleLeft, muzzlesmokeleft, muzzleRight, muzzlesmokeright;
  bool fireleft = false;

  akimboshooter();

  void fire() override;
  void reload() override;
  void OnCloned(const engine::CloneMap& map) override;

 protected:
  void StopSources() override;
  engine::GameObject* ShellPort() const override { return (fireleft ? shellPos1 : shellPos2).Get(); }
  engine::Routine flashthemuzzle() override;
};

}  // namespace ferrox::combat
