#pragma once
// AudioSource: plays clips into the engine's mixer (engine.audio()).
//  - Play starts the clip from its beginning (a playing one restarts); it plays
//    for length / pitch seconds of game time, or until stopped when looping.
//  - Pause / UnPause hold and resume the clip; Stop ends it and every one-shot.
//  - PlayOneShot plays a clip alongside, once, at volume × volumeScale.
//  - isPlaying: the clip or a one-shot is sounding now (the clock is game time,
//    read when asked, so it is exact whatever the update order).
//  - Volume and pitch changes reach the sounds already playing.
// Disabling the source or deactivating its object stops it. The spatial blend
// (0: flat, 1: fully positioned) weighs the distance to the listener, with a
// linear fall-off from minDistance to maxDistance.
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class GameObject;

class AudioSource : public Cloneable<AudioSource, Behaviour> {
 public:
  AudioSource() = default;
  /// Copies the settings; the copy is silent.
  AudioSource(const AudioSource& o);

  AudioClipPtr clip;
  bool loop = false;
  bool playOnAwake = true;  // play `clip` when enabled
  float spatialBlend = 0;
  float minDistance = 1;
  float maxDistance = 500;

  float volume() const { return volume_; }
  void SetVolume(float v);
  float pitch() const { return pitch_; }
  void SetPitch(float p);
  /// The object's tag ("speaktag" keeps voice sources out of ducking).
  const std::string& tag() const;

  void Play();
  void Pause();
  void UnPause();
  void Stop();
  void PlayOneShot(const AudioClipPtr& c, float volumeScale = 1);
  bool isPlaying() const;
  /// Seconds into the clip (0 when not playing).
  float time() const;

  /// A free-standing sound: a new object "One shot audio" at `position` plays
  /// the clip fully positioned and is destroyed when it ends. Returns it.
  static GameObject* PlayClipAtPoint(const AudioClipPtr& c, Vec3 position, float volume = 1);

  void OnEnable() override;
  void OnDisable() override;

 private:
  struct OneShot {
    std::uint32_t voice;
    double end;
  };
  double Now() const;
  double Position() const;  // clip seconds of the main clip
  bool MainSounding() const;
  float Attenuation() const;
  std::uint32_t StartVoice(const AudioClipPtr& c, bool oneShot, float volumeScale);

  float volume_ = 1;
  float pitch_ = 1;
  // The main clip.
  AudioClipPtr playing_clip_;
  std::uint32_t voice_ = 0;
  bool active_ = false, paused_ = false, looping_ = false;
  double pos_ = 0;    // clip seconds up to since_
  double since_ = 0;  // game time of the last start, resume or pitch change
  std::vector<OneShot> one_shots_;
};

}  // namespace engine
