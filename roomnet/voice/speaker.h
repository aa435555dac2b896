#pragma once
// Speaker: plays the voice frames of every remote talker, each through its
// own decoder and jitter buffer. Time is an input: Advance(now) plays every
// 20 ms tick elapsed since the last call; the decoded audio is collected as
// chunks of samples stamped with their playout time, which TakeOutput hands
// to whoever feeds the mixer.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "roomnet/voice/jitter_buffer.h"
#include "roomnet/voice/opus_codec.h"
#include "roomnet/voice/voice_frame.h"

namespace voice {

struct SpeakerSettings {
  JitterBufferSettings jitter;
  std::size_t maxTalkers = 64;    // frames of further talkers are dropped
  double forgetTalkerAfter = 30;  // seconds without a frame
};

/// Contiguous samples of one talker (mono, 48 kHz) starting at `time`.
struct VoiceChunk {
  std::uint32_t talker = 0;
  double time = 0;
  std::vector<float> samples;
};

class Speaker {
 public:
  explicit Speaker(SpeakerSettings s = {}) : s_(s) {}

  /// Buffers a frame for its talker; false when it was dropped (late,
  /// duplicate, too many talkers, no decoder).
  bool Receive(const VoiceFrame& f, double now);
  /// Plays the ticks elapsed up to `now`.
  void Advance(double now);
  /// Some talker produced sound (a frame or concealment) in the last tick.
  bool IsPlaying() const;
  bool IsPlaying(std::uint32_t talker) const;
  /// The audio played since the last call, one chunk per talker and run.
  std::vector<VoiceChunk> TakeOutput();
  /// The talker's buffer statistics (all zero for an unknown talker).
  JitterBuffer::Stats TalkerStats(std::uint32_t talker) const;
  std::size_t talkers() const { return talkers_.size(); }

 private:
  struct Talker {
    std::unique_ptr<VoiceDecoder> decoder;
    JitterBuffer jitter;
    double lastFrame = 0;
    bool sounding = false;
  };
  void Tick(double time);

  SpeakerSettings s_;
  std::map<std::uint32_t, Talker> talkers_;
  bool started_ = false;
  double next_ = 0;
  std::vector<VoiceChunk> output_;
  std::vector<float> pcm_ = std::vector<float>(kVoiceFrameSamples);
};

}  // namespace voice
