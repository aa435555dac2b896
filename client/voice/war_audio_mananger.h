#pragma once
// Ducking: while anyone talks, the game's other sounds go quiet.
//   WarSpeakCompnent — on each voice object; lists itself in
//     speakCommopnentsList from its start to its destruction.
//   WarAudioMananger — every frame sets every audio source of the scene not
//     tagged "speaktag" to `volumn`, then works out the next frame's value:
//     0 while some listed recorder transmits or speaker plays with the voice
//     client joined, else 1. The first frame uses 0.1.
//   IOSAudioForceToSpeaker — hears "OnVoiceCreated"; routes nothing here.
#include <vector>

#include "client/core/behaviour_singleton.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {
class Scene;
}

namespace ferrox::voice {

class VoiceRecorder;
class VoiceSpeaker;

/// The tag of audio sources that are never turned down.
inline constexpr const char* kSpeakTag = "speaktag";

/// Sets every audio source of `scene` not tagged "speaktag" to `volume`.
void SetOtherSoundsVolume(engine::Scene& scene, float volume);

class WarSpeakCompnent : public engine::Cloneable<WarSpeakCompnent, engine::Behaviour> {
 public:
  engine::ComponentHandle<VoiceRecorder> rec;
  engine::ComponentHandle<VoiceSpeaker> speak;

  /// Every live instance, in the order they started (main thread only).
  static std::vector<engine::ComponentHandle<WarSpeakCompnent>> speakCommopnentsList;

  void Start() override;
  void OnDestroy() override;
};

class WarAudioMananger : public engine::Cloneable<WarAudioMananger, BehaviourSingleton<WarAudioMananger>> {
 public:
  float volumn = 0.1f;

  void Update() override;
};

class IOSAudioForceToSpeaker : public engine::Cloneable<IOSAudioForceToSpeaker, engine::Behaviour> {
 public:
  void Awake() override;
};

}  // namespace ferrox::voice
