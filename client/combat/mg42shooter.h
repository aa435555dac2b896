#pragma once
// MG42Shooter: the belt-fed machine gun. One shot per fire animation, a
// spent case every shot, the last five cartridges of the belt shown on the
// gun, and a whole-belt reload (the rest of the old belt is lost).
#include "client/combat/firearm.h"

namespace ferrox::combat {

class MG42Shooter : public engine::Cloneable<MG42Shooter, firearm> {
 public:
  engine::GameObjectHandle bullet1, bullet2, bullet3, bullet4, bullet5;
  engine::GameObjectHandle nextbullet;  ///< the cartridge the feed shows next
  Clip reload2Anim;                     ///< the short reload, for 1 to 3 left

  MG42Shooter();

  void fire() override;
  void reload() override;
  void OnCloned(const engine::CloneMap& map) override;

 protected:
  void AfterRotation() override;
  void EmptyMagazine() override;
};

}  // namespace ferrox::combat
