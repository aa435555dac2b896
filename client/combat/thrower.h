#pragma once
// thrower: the grenade thrower, a sibling in the weapon rig that the weapons
// wake with "throwstuff". It spends one of the inventory's grenades, plays
// the throw and, `ejectdelay` later, launches the grenade template forwards
// and a quarter as much upwards in its own axes. The player root is found by
// the name "playerController" when not set.
#include <random>

#include "engine/animation/animation.h"
#include "engine/audio/audio_source.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class weaponinventory;

class thrower : public engine::Cloneable<thrower, engine::Behaviour> {
 public:
  float throwforce = 200;
  float ejectdelay = 1;
  float lastLaunch = 0;  ///< not read
  engine::GameObjectHandle projectile;
  engine::AudioClipPtr throwSound;
  engine::ComponentHandle<engine::AudioSource> myAudioSource;
  engine::GameObjectHandle player;
  engine::ComponentHandle<weaponinventory> inventory;
  engine::ComponentHandle<engine::Animation> myanimation;

  void throwstuff();

  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  engine::Routine launch(float delay);

  std::mt19937 random_{0x7409u};
};

}  // namespace ferrox::combat
