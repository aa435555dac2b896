#pragma once
// AudioMixer: the engine's headless sound output. Every voice that audio
// sources start (a clip played, a one-shot) is recorded with when and how
// loud, together with its later pauses, volume and pitch changes and stops,
// so tests and replays can read what was heard; clips that carry samples can
// be rendered to a mono 16-bit WAV file. Times are engine game time, passed in.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/math.h"

namespace engine {

struct AudioEvent {
  enum class Kind { Play, OneShot, Pause, Resume, Stop, Volume, Pitch };
  double time = 0;
  Kind kind = Kind::Play;
  std::uint32_t voice = 0;
  std::string clip;
  std::string source;  // the source object's path
  std::string tag;     // the source object's tag
  float volume = 1;    // the source's volume (times a one-shot's scale)
  float pitch = 1;
  float attenuation = 1;  // distance to the listener (1: none)
  bool loop = false;
  Vec3 position{0, 0, 0};
};

const char* AudioEventKindName(AudioEvent::Kind k);

class AudioMixer {
 public:
  using VoiceId = std::uint32_t;

  /// Starts a voice; `e` describes it (kind Play or OneShot, time, the
  /// source's volume, pitch...). A one-shot's `volumeScale` multiplies the
  /// source's volume, now and after later changes.
  VoiceId Start(AudioEvent e, AudioClipPtr clip, float volumeScale = 1);
  void SetVolume(VoiceId v, double now, float volume);
  void SetPitch(VoiceId v, double now, float pitch);
  void Pause(VoiceId v, double now);
  void Resume(VoiceId v, double now);
  void Stop(VoiceId v, double now);

  const std::vector<AudioEvent>& events() const { return events_; }
  /// The Play and OneShot events, of one clip when `clip` is not empty.
  std::vector<AudioEvent> Played(std::string_view clip = {}) const;
  void Clear();

  /// The mix of [from, to) at `sampleRate`, mono.
  std::vector<float> Mix(double from, double to, int sampleRate) const;
  /// Writes Mix() as a 16-bit PCM WAV file; false with `error` on failure.
  bool RenderWav(const std::string& path, double from, double to, int sampleRate, std::string& error) const;

 private:
  struct Segment {
    double time;
    float gain;
    float pitch;
    bool playing;
  };
  struct Voice {
    AudioClipPtr clip;
    bool loop = false;
    float volume = 1;  // the source's
    float volumeScale = 1;
    float attenuation = 1;
    float Gain() const { return volume * volumeScale * attenuation; }
    std::vector<Segment> timeline;
    double stop = std::numeric_limits<double>::infinity();
  };
  Voice* Find(VoiceId v);
  void Change(VoiceId v, double now, AudioEvent::Kind kind, float volume, float pitch);

  std::vector<Voice> voices_;  // VoiceId - 1
  std::vector<AudioEvent> events_;
};

}  // namespace engine
