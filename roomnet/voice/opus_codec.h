#pragma once
// The Opus encoder and decoder of voice: mono, 48 kHz, 20 ms frames. The
// library's types stay out of this header so only the codec's source sees it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace voice {

inline constexpr int kVoiceSampleRate = 48000;
inline constexpr int kVoiceFrameSamples = kVoiceSampleRate / 50;  // 20 ms
inline constexpr double kVoiceFrameSeconds = 0.02;

struct VoiceEncoderSettings {
  int bitrate = 24000;           // bits per second: clear speech, well under a phone link's budget
  int complexity = 5;            // 0-10; mid keeps a phone's CPU free
  int expectedLossPercent = 10;  // sizes the in-band FEC the decoder can recover a lost frame from
  bool inbandFec = true;
};

class VoiceEncoder {
 public:
  /// Null with `error` when the library refuses the settings.
  static std::unique_ptr<VoiceEncoder> Create(const VoiceEncoderSettings& s, std::string& error);
  ~VoiceEncoder();
  VoiceEncoder(const VoiceEncoder&) = delete;
  VoiceEncoder& operator=(const VoiceEncoder&) = delete;

  /// Encodes one frame of kVoiceFrameSamples samples in [-1, 1] into `out`
  /// (replaced); false on a library error.
  bool Encode(std::span<const float> frame, std::vector<std::uint8_t>& out);

 private:
  explicit VoiceEncoder(OpusEncoder* e) : enc_(e) {}
  OpusEncoder* enc_;
};

class VoiceDecoder {
 public:
  static std::unique_ptr<VoiceDecoder> Create(std::string& error);
  ~VoiceDecoder();
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;

  /// Decodes one packet into kVoiceFrameSamples samples of `out`; a corrupt
  /// packet yields concealment instead. `out` must hold kVoiceFrameSamples.
  void Decode(std::span<const std::uint8_t> packet, std::span<float> out);
  /// Fills a lost frame: from the in-band FEC of the packet after it when
  /// `next` is not empty, else by concealment.
  void Conceal(std::span<const std::uint8_t> next, std::span<float> out);

 private:
  explicit VoiceDecoder(OpusDecoder* d) : dec_(d) {}
  OpusDecoder* dec_;
};

}  // namespace voice
