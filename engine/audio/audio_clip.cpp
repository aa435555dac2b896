/*
 * Builds clips and reads their sound at a given time. Tone synthesizes one channel and hands it to
 * FromSamples, which settles rate, channel count and length together so that they agree with the
 * stored samples. Make stores no samples, and SampleAt then gives silence.
 */
#include "engine/audio/audio_clip.h"

#include <cmath>
#include <numbers>

namespace engine {

float AudioClip::SampleAt(double seconds) const {
  if (samples.empty() || channels <= 0 || frequency <= 0 || !(seconds >= 0)) return 0;
  // Whole frames only: 5 samples in 2 channels make 2 frames, and the odd sample is not played.
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  const double pos = seconds * frequency;
  // Must come before the cast below, which is undefined for a value size_t cannot hold.
  if (!(pos < static_cast<double>(frames))) return 0;  // also infinite times
  const auto i = static_cast<std::size_t>(pos);
  const double frac = pos - static_cast<double>(i);
  auto frame = [&](std::size_t f) {
    // The last frame blends towards silence: position 9.5 of 10 frames gives half of frame 9.
    if (f >= frames) return 0.0f;
    float sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    return sum / static_cast<float>(channels);
  };
  return static_cast<float>(frame(i) * (1 - frac) + frame(i + 1) * frac);
}

std::shared_ptr<const AudioClip> AudioClip::Make(std::string name, float length) {
  auto c = std::make_shared<AudioClip>();
  c->name = std::move(name);
  c->length = length;
  return c;
}

std::shared_ptr<const AudioClip> AudioClip::FromSamples(std::string name, int frequency, int channels,
                                                        std::vector<float> samples) {
  auto c = std::make_shared<AudioClip>();
  c->name = std::move(name);
  c->frequency = frequency > 0 ? frequency : 44100;
  c->channels = channels > 0 ? channels : 1;
  c->samples = std::move(samples);
  // Integer division first, so the length counts whole frames: 44100 samples in 2 channels at
  // 44100 Hz last 0.5 s.
  c->length =
      static_cast<float>(static_cast<double>(c->samples.size() / static_cast<std::size_t>(c->channels)) / c->frequency);
  return c;
}

std::shared_ptr<const AudioClip> AudioClip::Tone(std::string name, float hz, float length, int frequency,
                                                 float amplitude) {
  const auto frames = static_cast<std::size_t>(std::lround(std::max(0.0f, length) * static_cast<float>(frequency)));
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / frequency));
  return FromSamples(std::move(name), frequency, 1, std::move(s));
}

}  // namespace engine
