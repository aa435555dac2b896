/*
 * Turns a VoiceFrame into its little-endian wire bytes and back, using small byte-wise helpers
 * that don't depend on the host's byte order. Encoding appends to the caller's buffer, while
 * decoding runs every check before it writes to the output frame, so a rejected datagram leaves
 * that frame as it was.
 */
#include "roomnet/voice/voice_frame.h"

namespace voice {

namespace {
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened before the shift, because a top byte of 128 or more shifted by 24 would
  // overflow a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

bool EncodeVoiceFrame(const VoiceFrame& f, std::vector<std::uint8_t>& out) {
  // Checked before anything is appended; the upper bound also makes the size fit its u16 field.
  if (f.payload.empty() || f.payload.size() > kMaxVoicePayload) return false;
  out.reserve(out.size() + kVoiceFrameHeaderSize + f.payload.size());
  out.push_back(kVoiceFrameVersion);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(f.talker >> shift));
  out.push_back(f.group);
  Put16(out, f.sequence);
  Put16(out, static_cast<std::uint16_t>(f.payload.size()));
  out.insert(out.end(), f.payload.begin(), f.payload.end());
  return true;
}

bool DecodeVoiceFrame(const std::uint8_t* data, std::size_t size, VoiceFrame& out, std::string& error) {
  if (size < kVoiceFrameHeaderSize) {
    error = "voice frame truncated: " + std::to_string(size) + " bytes, header needs " +
            std::to_string(kVoiceFrameHeaderSize);
    return false;
  }
  if (size > kMaxVoiceFrameSize) {
    error = "voice frame too large: " + std::to_string(size) + " bytes";
    return false;
  }
  if (data[0] != kVoiceFrameVersion) {
    error = "voice frame version " + std::to_string(data[0]) + " not supported";
    return false;
  }
  const std::size_t payload = Get16(data + 8);
  if (payload == 0 || payload > kMaxVoicePayload) {
    error = "voice frame payload size " + std::to_string(payload) + " out of range";
    return false;
  }
  // The datagram must end with its payload: a size field of 60 needs exactly 70 bytes, so 69 or 71
  // are refused.
  if (kVoiceFrameHeaderSize + payload != size) {
    error = "voice frame size " + std::to_string(payload) + " disagrees with the " +
            std::to_string(size - kVoiceFrameHeaderSize) + " bytes that follow";
    return false;
  }
  out.talker = Get32(data + 1);
  out.group = data[5];
  out.sequence = Get16(data + 6);
  out.payload.assign(data + kVoiceFrameHeaderSize, data + size);
  return true;
}

}  // namespace voice
