/*
 * Wraps one run of decoded voice as a mono one-shot clip and starts it in the mixer at the run's
 * own playout time.
 */
#include "roomnet/voice/speaker_mixer.h"

#include "roomnet/voice/opus_codec.h"

namespace voice {

engine::AudioMixer::VoiceId PlayVoiceChunk(engine::AudioMixer& mixer, VoiceChunk chunk, const std::string& source,
                                           const std::string& tag, float volume) {
  engine::AudioEvent e;
  e.kind = engine::AudioEvent::Kind::OneShot;
  e.time = chunk.time;
  e.clip = "voice/" + std::to_string(chunk.talker);
  e.source = source;
  e.tag = tag;
  e.volume = volume;
  // Built before Start, because e, which holds the clip's name, is moved away there.
  auto clip = engine::AudioClip::FromSamples(e.clip, kVoiceSampleRate, 1, std::move(chunk.samples));
  return mixer.Start(std::move(e), std::move(clip));
}

}  // namespace voice
