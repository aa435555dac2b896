/*
 * Turns a voice source into frames for the voice network. The setters only store state; Update
 * hands that state to the underlying recorder, which Ready builds on first use, then advances it
 * to the current time and sends the frames that come out.
 */
#include "client/voice/voice_recorder.h"

#include "client/core/debug_tool.h"
#include "client/voice/voice_network.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_view.h"
#include "roomnet/voice/recorder.h"

namespace ferrox::voice {

// The enabled and transmit flags start false in a copy, so it stays silent until switched on
// itself.
VoiceRecorder::VoiceRecorder(const VoiceRecorder& o) : Cloneable(o), source(o.source), group_(o.group_) {}

VoiceRecorder::VoiceRecorder() = default;
VoiceRecorder::~VoiceRecorder() = default;

void VoiceRecorder::SetEnabled(bool on) {
  // Only the change from off to on reads auto-transmit. Disabling leaves transmit_ as it was, so a
  // later enable resumes with that value.
  if (on && !enabled_) {
    if (VoiceNetwork* n = VoiceNetwork::For(gameObject().scene().engine()); n && n->settings.autoTransmit)
      transmit_ = true;
  }
  enabled_ = on;
  if (rec_) rec_->SetEnabled(on);
}

bool VoiceRecorder::Ready() {
  if (rec_) return true;
  // A failure is final for this component: changing the source afterwards does not lead to another
  // try.
  if (failed_) return false;
  std::string error;
  std::unique_ptr<::voice::VoiceSource> src;
  if (source == "speech")
    src = ::voice::VoiceSource::Generated(::voice::SpeechLikeSample);
  else if (source == "tone")
    src = ::voice::VoiceSource::Tone(440);
  else if (source == "silence" || source.empty())
    src = ::voice::VoiceSource::Silence();
  else
    src = ::voice::VoiceSource::FromWav(source, true, error);
  // Skipped when the source failed, so error still holds the reason given by FromWav.
  if (src) rec_ = ::voice::Recorder::Create({}, std::move(src), error);
  if (!rec_) {
    failed_ = true;
    DebugTool::RoomError("voice: the recorder of \"" + gameObject().Path() + "\" cannot start: " + error);
    return false;
  }
  // SetEnabled calls made before rec_ existed reached only enabled_, so the state is passed on
  // here.
  rec_->SetEnabled(enabled_);
  return true;
}

void VoiceRecorder::Update() {
  if (!enabled_) return;
  // Checked before Ready, so copies owned by other players never open a source or build an
  // encoder.
  if (auto* view = gameObject().GetComponent<roomnet::NetworkView>(); view && !view->isMine()) return;
  if (!Ready()) return;
  rec_->SetTransmit(transmit_);
  rec_->SetGroup(group_);
  engine::Engine& e = gameObject().scene().engine();
  VoiceNetwork* n = VoiceNetwork::For(e);
  const double now = e.time().unscaledTime;  // the voice client's clock too, in ms
  // Frames on the voice room's grid: its talkers send together.
  if (n)
    if (auto due = n->client().NextFrameDueMs(std::int64_t(now * 1000.0))) rec_->AlignFrames(double(*due) / 1000.0);
  auto frames = rec_->Advance(now);
  // Advance has already run, so frames made while there is no network are dropped instead of
  // piling up.
  if (!n) return;
  for (const auto& f : frames) n->Send(f);
}

}  // namespace ferrox::voice
