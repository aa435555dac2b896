#pragma once
// VoiceRecorder — the microphone of a voice object. While enabled and
// transmitting, and only on the copy this player owns (no networked view, or
// a view that is ours), it reads its source in 20 ms frames and sends them
// through the engine's VoiceNetwork to its audio group.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace voice {
class Recorder;
}

namespace ferrox::voice {

class VoiceRecorder : public engine::Cloneable<VoiceRecorder, engine::Behaviour> {
 public:
  /// "speech" (a voice-like signal), "tone", "silence", or the path of a WAV file.
  std::string source = "speech";

  VoiceRecorder();
  // A copy has the settings, not the live encoder.
  VoiceRecorder(const VoiceRecorder& o);
  ~VoiceRecorder() override;

  /// Enabling starts the microphone; it transmits at once when the voice
  /// settings' auto-transmit is on.
  void SetEnabled(bool on);
  bool isEnabled() const { return enabled_; }
  void SetTransmit(bool on) { transmit_ = on; }
  bool transmit() const { return transmit_; }
  bool IsTransmitting() const { return enabled_ && transmit_; }
  void SetAudioGroup(std::uint8_t g) { group_ = g; }
  std::uint8_t audioGroup() const { return group_; }

  void Update() override;

 private:
  bool Ready();

  bool enabled_ = false, transmit_ = false;
  std::uint8_t group_ = 0;
  std::unique_ptr<::voice::Recorder> rec_;
  bool failed_ = false;  // the source or encoder could not be made; said once
};

}  // namespace ferrox::voice
