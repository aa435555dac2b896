/*
 * Plays a clip at the main camera on entry to an animator state. The camera is looked up on each
 * entry, and without one the sound is skipped with a warning.
 */
#include "client/presentation/play_sound_script.h"

#include "client/core/debug_tool.h"
#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/scene/transform.h"

namespace ferrox::presentation {

void PlaySoundScript::OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo& state) {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) {
    DebugTool::Warning("PlaySoundScript on state \"" + state.name + "\": no main camera to play at");
    return;
  }
  engine::AudioSource::PlayClipAtPoint(soundClip, cam->transform().position());
}

}  // namespace ferrox::presentation
