#pragma once
// copyweapon: what another player's copy shows of one weapon. It sits on a
// child of the copy's weapon root named as the owner's weapon and, when the
// owner's CombatNet tells of an action done with that weapon, plays the
// action's animation and sound here. No weapon logic runs on a copy.
#include <string>

#include "engine/animation/animation.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class copyweapon : public engine::Cloneable<copyweapon, engine::Behaviour> {
 public:
  engine::AnimationClipPtr fireAnim, reloadAnim, meleeAnim, throwAnim, readyAnim;
  engine::AudioClipPtr fireSound, reloadSound, meleeSound, throwSound, readySound;

  /// Plays what `action` ("fire", "reload", "melee", "throw", "switch") looks and sounds like.
  void Play(const std::string& action);
  void Awake() override;
};

}  // namespace ferrox::combat
