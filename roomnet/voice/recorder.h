#pragma once
// Recorder: reads its source in 20 ms frames and, while transmitting, encodes
// each into a VoiceFrame for its audio group. Time is an input: Advance(now)
// reads every frame that has elapsed since the last call. The microphone runs
// whenever the recorder is enabled; frames read while not transmitting are
// dropped, as a muted microphone's would be.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "roomnet/voice/opus_codec.h"
#include "roomnet/voice/voice_frame.h"
#include "roomnet/voice/voice_source.h"

namespace voice {

struct RecorderSettings {
  std::uint32_t talker = 0;
  std::uint8_t group = 0;
  VoiceEncoderSettings encoder;
};

class Recorder {
 public:
  /// Null with `error` when the encoder cannot be made. The recorder owns `source`.
  static std::unique_ptr<Recorder> Create(const RecorderSettings& s, std::unique_ptr<VoiceSource> source,
                                          std::string& error);

  /// Enabling starts the microphone's clock at the next Advance.
  void SetEnabled(bool on);
  bool enabled() const { return enabled_; }
  void SetTransmit(bool on) { transmit_ = on; }
  bool transmit() const { return transmit_; }
  /// Enabled and transmitting: frames are being sent.
  bool IsTransmitting() const { return enabled_ && transmit_; }
  void SetGroup(std::uint8_t g) { group_ = g; }
  std::uint8_t group() const { return group_; }
  void SetSource(std::unique_ptr<VoiceSource> source) { source_ = std::move(source); }

  /// Puts the frames on a grid: `due` (the caller's clock, seconds) is a
  /// moment at which a frame should be complete, as are those a whole number
  /// of frames from it. The next frame moves to the nearest such moment, at
  /// most half a frame sooner or later (the microphone's clock skips or
  /// repeats that much once); on the grid already, nothing changes.
  void AlignFrames(double due);
  /// Reads the frames elapsed up to `now` (seconds) and returns those to send.
  std::vector<VoiceFrame> Advance(double now);
  /// Frames sent so far; the next one's sequence.
  std::uint32_t framesSent() const { return sent_; }

 private:
  Recorder(const RecorderSettings& s, std::unique_ptr<VoiceEncoder> enc, std::unique_ptr<VoiceSource> src);

  std::uint32_t talker_;
  std::uint8_t group_;
  std::unique_ptr<VoiceEncoder> encoder_;
  std::unique_ptr<VoiceSource> source_;
  bool enabled_ = false;
  bool transmit_ = false;
  bool started_ = false;
  double next_ = 0;                // when the next frame is complete
  std::optional<double> alignTo_;  // a grid point, for a recorder not started yet
  std::uint32_t sent_ = 0;
  std::vector<float> pcm_;
};

}  // namespace voice
