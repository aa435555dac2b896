#pragma once
// meleeattack: the melee object's attack, woken by a firearm's "melee"
// message. It plays its attack sound and animation and, `fireDelay` later,
// fires the ray shooter's melee ray (the same ray as the shovel's).
#include <random>

#include "engine/animation/animation.h"
#include "engine/audio/audio_source.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class rayshooter;

class meleeattack : public engine::Cloneable<meleeattack, engine::Behaviour> {
 public:
  engine::AudioClipPtr attackSound;
  engine::AnimationClipPtr attackAnim;  ///< also the default clip the weapon waits for
  float fireDelay = 0.3f;
  engine::ComponentHandle<engine::AudioSource> myAudioSource;
  engine::GameObjectHandle rayfirer;

  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  engine::Routine attack();

  std::mt19937 random_{0x3e1eeu};
};

}  // namespace ferrox::combat
