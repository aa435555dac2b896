#pragma once
// VoiceSource: the microphone stand-in a recorder reads from. It yields mono
// 48 kHz samples in [-1, 1] on demand: from a WAV file (looped or not), a
// generated signal, or silence. After the end of an unlooped file it gives
// silence.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace voice {

class VoiceSource {
 public:
  /// The value at sample index `n` (48 kHz).
  using Generator = std::function<float(std::size_t n)>;

  static std::unique_ptr<VoiceSource> Silence();
  static std::unique_ptr<VoiceSource> Generated(Generator g);
  /// A sine tone.
  static std::unique_ptr<VoiceSource> Tone(float hz, float amplitude = 0.5f);
  /// Samples already at 48 kHz mono.
  static std::unique_ptr<VoiceSource> FromSamples(std::vector<float> samples, bool loop);
  /// A 16-bit PCM or 32-bit float WAV file, any channel count (averaged) and
  /// rate (resampled to 48 kHz); null with `error` when it cannot be read.
  static std::unique_ptr<VoiceSource> FromWav(const std::string& path, bool loop, std::string& error);

  /// Fills `out` with the next samples.
  void Read(std::span<float> out);
  /// Samples read so far.
  std::size_t position() const { return pos_; }

 private:
  Generator gen_;
  std::size_t pos_ = 0;
};

/// A voice-like test signal: a gliding pitch with a few falling harmonics,
/// syllables of about 200 ms and short pauses.
float SpeechLikeSample(std::size_t n);

}  // namespace voice
