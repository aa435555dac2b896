#pragma once
// PlaySoundScript: on an animator state; when the state is entered it plays
// `soundClip` once as a free-standing sound at the main camera's position.
#include "engine/animation/state_machine_behaviour.h"
#include "engine/audio/audio_clip.h"

namespace ferrox::presentation {

class PlaySoundScript : public engine::StateBehaviourCloneable<PlaySoundScript> {
 public:
  engine::AudioClipPtr soundClip;
  void OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo& state) override;
};

}  // namespace ferrox::presentation
