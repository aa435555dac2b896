/*
 * Silences a scene's untagged sounds while someone talks over voice chat and puts them back to
 * full volume afterwards. Voice objects list themselves in a shared static list as they start and
 * leave it when destroyed. Update first applies the volume chosen by its previous call, then scans
 * the list to choose the next, so a change in talking reaches the sources one update later.
 */
#include "client/voice/war_audio_mananger.h"

#include <algorithm>

#include "client/voice/voice_network.h"
#include "client/voice/voice_recorder.h"
#include "client/voice/voice_speaker.h"
#include "engine/audio/audio_source.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::voice {

std::vector<engine::ComponentHandle<WarSpeakCompnent>> WarSpeakCompnent::speakCommopnentsList;

void SetOtherSoundsVolume(engine::Scene& scene, float volume) {
  // The volume is assigned, not scaled, so a level set elsewhere on an untagged source lasts only
  // until the next Update.
  for (engine::AudioSource* s : scene.FindObjectsOfType<engine::AudioSource>())
    if (s->tag() != kSpeakTag) s->SetVolume(volume);
}

void WarSpeakCompnent::Start() {
  rec = engine::ComponentHandle<VoiceRecorder>(gameObject().GetComponent<VoiceRecorder>());
  speak = engine::ComponentHandle<VoiceSpeaker>(gameObject().GetComponent<VoiceSpeaker>());
  speakCommopnentsList.push_back(engine::ComponentHandle<WarSpeakCompnent>(this));
}

void WarSpeakCompnent::OnDestroy() {
  // Handles whose component is already gone are swept out together with this one.
  std::erase_if(speakCommopnentsList, [this](const auto& h) { return !h.IsAlive() || h.Get() == this; });
}

void WarAudioMananger::Update() {
  engine::Scene& scene = gameObject().scene();
  SetOtherSoundsVolume(scene, volumn);
  const VoiceNetwork* network = VoiceNetwork::For(scene.engine());
  // Without a voice client this is false, so nothing counts as talk and the volume returns to 1.
  const bool joined = network && network->isJoined();
  bool transmitting = false, playing = false;
  for (const auto& h : WarSpeakCompnent::speakCommopnentsList) {
    const WarSpeakCompnent* c = h.Get();
    // The list is the process's; a test process runs several engines.
    if (!c || &c->gameObject().scene().engine() != &scene.engine()) continue;
    if (const VoiceRecorder* r = c->rec.Get(); r && r->IsTransmitting() && joined) transmitting = true;
    if (const VoiceSpeaker* s = c->speak.Get(); s && s->IsPlaying() && joined) playing = true;
  }
  volumn = transmitting || playing ? 0.0f : 1.0f;
}

void IOSAudioForceToSpeaker::Awake() {
  // The loudspeaker is the only output of this platform.
  RegisterMessage("OnVoiceCreated", [](const engine::ParamArr&) {});
}

}  // namespace ferrox::voice
