#pragma once
// VoiceSpeaker — plays the voice of the player who owns its object's
// networked view: the engine's VoiceNetwork hands it that talker's frames,
// and what it decodes goes into the engine's audio mixer as the object's
// sound. When it first links to the voice network its object hears the
// message "OnVoiceCreated" (no receiver needed).
#include <memory>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "roomnet/voice/voice_frame.h"

namespace voice {
class Speaker;
}

namespace ferrox::voice {

class VoiceSpeaker : public engine::Cloneable<VoiceSpeaker, engine::Behaviour> {
 public:
  VoiceSpeaker();
  VoiceSpeaker(const VoiceSpeaker& o);
  ~VoiceSpeaker() override;

  /// The actor whose voice this plays: the owner of the object's view, 0
  /// when there is none or it is this player's own.
  int talker() const;
  void Receive(const ::voice::VoiceFrame& f);
  /// Sound came out in the last 20 ms.
  bool IsPlaying() const;
  /// Seconds of voice played so far.
  double secondsPlayed() const { return played_; }

  void Update() override;
  void OnDestroy() override;

 private:
  void Link();

  std::unique_ptr<::voice::Speaker> speaker_;
  bool linked_ = false;
  double played_ = 0;
};

}  // namespace ferrox::voice
