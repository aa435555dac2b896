/*
 * Plays one remote player's voice from the object it sits on. Update links the speaker to the
 * voice network, after which Receive gets that talker's frames; each Update then advances the
 * decoder and passes its finished chunks to the engine's audio.
 */
#include "client/voice/voice_speaker.h"

#include "client/voice/voice_network.h"
#include "engine/audio/audio_mixer.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_view.h"
#include "roomnet/voice/speaker.h"
#include "roomnet/voice/speaker_mixer.h"

namespace ferrox::voice {

VoiceSpeaker::VoiceSpeaker() : speaker_(std::make_unique<::voice::Speaker>()) {}

// A copy starts unlinked with an empty decoder, so it registers itself on its own first Update.
VoiceSpeaker::VoiceSpeaker(const VoiceSpeaker& o) : Cloneable(o), speaker_(std::make_unique<::voice::Speaker>()) {}

VoiceSpeaker::~VoiceSpeaker() = default;

int VoiceSpeaker::talker() const {
  const auto* view = gameObject().GetComponent<roomnet::NetworkView>();
  // A view of our own gives 0, which keeps a player's own voice object from being matched to that
  // player's actor number.
  return view && !view->isMine() ? view->ownerActor() : 0;
}

void VoiceSpeaker::Receive(const ::voice::VoiceFrame& f) {
  speaker_->Receive(f, gameObject().scene().engine().time().unscaledTime);
}

bool VoiceSpeaker::IsPlaying() const { return speaker_->IsPlaying(); }

void VoiceSpeaker::Link() {
  if (linked_) return;
  VoiceNetwork* n = VoiceNetwork::For(gameObject().scene().engine());
  // Update calls this every frame, so linking is simply tried again until a network exists.
  if (!n) return;
  n->AddSpeaker(this);
  linked_ = true;
  gameObject().SendMessage("OnVoiceCreated", {}, engine::SendMessageOptions::DontRequireReceiver);
}

void VoiceSpeaker::Update() {
  Link();
  engine::Engine& e = gameObject().scene().engine();
  speaker_->Advance(e.time().unscaledTime);
  for (auto& chunk : speaker_->TakeOutput()) {
    // Counted before the chunk is moved away on the next line.
    played_ += double(chunk.samples.size()) / ::voice::kVoiceSampleRate;
    ::voice::PlayVoiceChunk(e.audio(), std::move(chunk), gameObject().Path(), gameObject().tag());
  }
}

void VoiceSpeaker::OnDestroy() {
  if (!linked_) return;
  if (VoiceNetwork* n = VoiceNetwork::For(gameObject().scene().engine())) n->RemoveSpeaker(this);
}

}  // namespace ferrox::voice
