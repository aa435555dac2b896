#pragma once
// AudioClip: a named sound with a length; it may carry samples (float,
// interleaved), which the mixer renders. Clips are shared, immutable assets.
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
  std::string name;
  float length = 0;  // seconds at pitch 1
  int frequency = 44100;
  int channels = 1;
  std::vector<float> samples;  // empty: timing only

  bool hasSamples() const { return !samples.empty(); }
  /// The sound at `seconds` into the clip, channels averaged, linearly
  /// interpolated; 0 outside the clip or without samples.
  float SampleAt(double seconds) const;

  static std::shared_ptr<const AudioClip> Make(std::string name, float length);
  /// length = frames / frequency.
  static std::shared_ptr<const AudioClip> FromSamples(std::string name, int frequency, int channels,
                                                      std::vector<float> samples);
  /// A sine tone (test sounds, placeholder content).
  static std::shared_ptr<const AudioClip> Tone(std::string name, float hz, float length, int frequency = 22050,
                                               float amplitude = 0.5f);
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace engine
