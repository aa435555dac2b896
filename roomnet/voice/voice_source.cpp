/*
 * Supplies microphone-like samples by reducing each kind of source to one function from a sample
 * index to a value. Silence, tones, sample buffers and WAV files all end in Generated, and Read
 * calls that function with a running position. A WAV file is read whole, parsed, mixed to mono and
 * resampled up front, so reading later touches no file. The speech-like signal is a plain function
 * of the index, which fits the same generator type.
 */
#include "roomnet/voice/voice_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "roomnet/voice/opus_codec.h"

namespace voice {

namespace {

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Reads the RIFF chunks of `bytes`; mono 48 kHz samples, or false with `error`.
bool ParseWav(const std::vector<unsigned char>& b, std::vector<float>& out, std::string& error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  const unsigned char* data = nullptr;
  std::size_t dataSize = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    // The loop condition guarantees the 8 header bytes are present, so the subtraction below can't
    // wrap; comparing against the remaining bytes also avoids overflow from a huge size.
    const std::uint32_t size = Le32(b.data() + at + 4);
    const std::size_t body = at + 8;
    if (size > b.size() - body) {
      error = "WAV chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = Le16(b.data() + body);
      channels = Le16(b.data() + body + 2);
      rate = Le32(b.data() + body + 4);
      bits = Le16(b.data() + body + 14);
      // The extensible format keeps the real format code in the first two bytes of its subformat,
      // 24 bytes into the chunk.
      if (format == 0xFFFE && size >= 26) format = Le16(b.data() + body + 24);  // extensible
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      data = b.data() + body;
      dataSize = size;
    }
    // Chunks are padded to an even length: a 5-byte body starting at 20 puts the next header at
    // 26, not 25.
    at = body + size + (size & 1);
  }
  const bool pcm16 = format == 1 && bits == 16, float32 = format == 3 && bits == 32;
  if (!pcm16 && !float32) {
    error = "WAV format " + std::to_string(format) + "/" + std::to_string(bits) +
            " bits not supported (16-bit PCM or 32-bit float)";
    return false;
  }
  if (channels < 1 || rate < 1000 || rate > 384000 || !data) {
    error = "WAV file without a usable format or data chunk";
    return false;
  }
  const std::size_t width = static_cast<std::size_t>(bits / 8) * static_cast<std::size_t>(channels);
  // Integer division drops an incomplete frame at the end of the data.
  const std::size_t frames = dataSize / width;
  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) {
      const unsigned char* p = data + i * width + static_cast<std::size_t>(c) * static_cast<std::size_t>(bits / 8);
      if (pcm16) {
        sum += static_cast<float>(static_cast<std::int16_t>(Le16(p))) / 32768.0f;
      } else {
        // Copying the bits reads the float without alignment or aliasing trouble; a NaN or
        // infinity counts as silence so it can't spoil the mix.
        const std::uint32_t u = Le32(p);
        float f;
        std::memcpy(&f, &u, 4);
        sum += std::isfinite(f) ? f : 0.0f;
      }
    }
    // Averaging keeps 16-bit input in range by itself; the clamp matters for float files, which
    // may hold values beyond 1.
    mono[i] = std::clamp(sum / static_cast<float>(channels), -1.0f, 1.0f);
  }
  // An empty data chunk is no error: it yields an empty buffer, which FromSamples plays as
  // silence.
  if (rate == static_cast<std::uint32_t>(kVoiceSampleRate) || mono.empty()) {
    out = std::move(mono);
    return true;
  }
  // Linear resampling: enough for a test microphone.
  const double step = static_cast<double>(rate) / kVoiceSampleRate;
  // At 24000 Hz the step is 0.5, so 24000 samples become 48000, and output 3 lies at 1.5, halfway
  // between inputs 1 and 2. Past the last input the neighbour index is clamped, which holds the
  // final value.
  const std::size_t n = static_cast<std::size_t>(static_cast<double>(mono.size()) / step);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * step;
    const std::size_t k = static_cast<std::size_t>(x);
    const float a = mono[k], c = mono[std::min(k + 1, mono.size() - 1)];
    out[i] = a + static_cast<float>(x - static_cast<double>(k)) * (c - a);
  }
  return true;
}

}  // namespace

std::unique_ptr<VoiceSource> VoiceSource::Silence() {
  return Generated([](std::size_t) { return 0.0f; });
}

std::unique_ptr<VoiceSource> VoiceSource::Generated(Generator g) {
  auto s = std::unique_ptr<VoiceSource>(new VoiceSource());
  s->gen_ = std::move(g);
  return s;
}

std::unique_ptr<VoiceSource> VoiceSource::Tone(float hz, float amplitude) {
  return Generated([hz, amplitude](std::size_t n) {
    return amplitude *
           static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kVoiceSampleRate));
  });
}

std::unique_ptr<VoiceSource> VoiceSource::FromSamples(std::vector<float> samples, bool loop) {
  // The generator shares ownership of the buffer, so copying the std::function doesn't copy the
  // samples and they live as long as it does.
  auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
  return Generated([shared, loop](std::size_t n) {
    // Must come before the modulo, which would divide by zero on an empty buffer.
    if (shared->empty()) return 0.0f;
    if (loop) n %= shared->size();
    return n < shared->size() ? (*shared)[n] : 0.0f;
  });
}

std::unique_ptr<VoiceSource> VoiceSource::FromWav(const std::string& path, bool loop, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open WAV file '" + path + "'";
    return nullptr;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (!ParseWav(bytes, samples, error)) {
    error = "'" + path + "': " + error;
    return nullptr;
  }
  return FromSamples(std::move(samples), loop);
}

void VoiceSource::Read(std::span<float> out) {
  // The position carries over between calls, so consecutive blocks join without a gap whatever
  // their sizes.
  for (float& s : out) s = gen_(pos_++);
}

float SpeechLikeSample(std::size_t n) {
  const double t = static_cast<double>(n) / kVoiceSampleRate;
  // Each 0.25 s cycle is 12000 samples: index 4800 is at 0.1 s, the envelope's peak, and index
  // 10800 is at 0.225 s, in the pause. The half-sine envelope is near zero at both ends of the
  // syllable, so it starts and stops without a click.
  const double syllable = std::fmod(t, 0.25);
  if (syllable > 0.2) return 0.0f;  // a pause between syllables
  const double envelope = std::sin(std::numbers::pi * syllable / 0.2);
  // Pitch 140 +- 40 Hz gliding at 1.3 Hz; the phase is its integral.
  const double phase = 2 * std::numbers::pi *
                       (140 * t - 40 / (2 * std::numbers::pi * 1.3) * (std::cos(2 * std::numbers::pi * 1.3 * t) - 1));
  double v = 0;
  // The weights 1 to 1/6 add up to 2.45, so after scaling by 0.3 the result stays within about
  // 0.74.
  for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
  return static_cast<float>(0.3 * envelope * v);
}

}  // namespace voice
