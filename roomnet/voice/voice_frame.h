#pragma once
// VoiceFrame: one 20 ms Opus packet of one talker, as the voice server
// forwards it. Wire form, little-endian:
//   u8 version (1) | u32 talker | u8 group | u16 sequence | u16 size | size bytes
// A datagram carries exactly one frame; trailing bytes are an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace voice {

inline constexpr std::uint8_t kVoiceFrameVersion = 1;
/// A frame's length: a talker hands one out every kVoiceFrameMs.
inline constexpr int kVoiceFrameMs = 20;
inline constexpr std::size_t kVoiceFrameHeaderSize = 10;
/// The largest packet Opus produces for one frame.
inline constexpr std::size_t kMaxVoicePayload = 1275;
inline constexpr std::size_t kMaxVoiceFrameSize = kVoiceFrameHeaderSize + kMaxVoicePayload;

struct VoiceFrame {
  std::uint32_t talker = 0;
  std::uint8_t group = 0;             // 0 reaches every listener
  std::uint16_t sequence = 0;         // per talker, wraps
  std::vector<std::uint8_t> payload;  // one Opus packet

  bool operator==(const VoiceFrame&) const = default;
};

/// Appends the wire form to `out`; false (nothing appended) when the payload
/// is empty or larger than kMaxVoicePayload.
bool EncodeVoiceFrame(const VoiceFrame& f, std::vector<std::uint8_t>& out);
/// Parses exactly `size` bytes; false with `error` on a wrong version, a
/// truncated or oversized datagram, or a size that disagrees with the data.
bool DecodeVoiceFrame(const std::uint8_t* data, std::size_t size, VoiceFrame& out, std::string& error);

}  // namespace voice
