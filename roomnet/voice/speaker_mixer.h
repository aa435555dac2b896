#pragma once
// Feeds a speaker's output into the engine's audio mixer, so what voice
// plays is recorded and rendered with the game's other sounds.
#include <string>

#include "engine/audio/audio_mixer.h"
#include "roomnet/voice/speaker.h"

namespace voice {

/// Starts `chunk` as a one-shot voice of the mixer at the chunk's time; the
/// clip is named "voice/<talker>" and the event carries `source` and `tag`.
engine::AudioMixer::VoiceId PlayVoiceChunk(engine::AudioMixer& mixer, VoiceChunk chunk, const std::string& source,
                                           const std::string& tag, float volume = 1);

}  // namespace voice
