#pragma once
// VoiceControl: the reliable messages between a voice client and the voice
// server (channel 0; frames travel as VoiceFrame datagrams on channel 1).
// Wire form, little-endian: u8 type, then the fields of that type:
//   Hello    u8 version | bytes ticket | text user id
//   Join     bytes ticket
//   Leave, Welcome (nothing more)
//   Ping     i64 client clock (ms)
//   Pong     i64 the ping's client clock | i64 server clock (ms)
//   Listen   u8 count | count group bytes
//   Joined   u32 actor | text room | u8 phase (ms into the 20 ms frame)
//   Refused, JoinFailed, Left   text reason
// where bytes and text are a u16 length and that many bytes. A ticket is
// what the room server handed the player with its seat in a game room. The
// pong and the phase put a voice room's frames on one grid of the server's
// clock (VoiceClient::NextFrameDueMs).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace voice {

inline constexpr std::uint8_t kVoiceProtocolVersion = 2;
inline constexpr std::size_t kMaxVoiceControlSize = 1024;
inline constexpr std::size_t kMaxVoiceText = 512;

struct VoiceControl {
  enum class Type : std::uint8_t {
    Hello = 1,
    Join = 2,
    Leave = 3,
    Listen = 4,
    Ping = 5,
    Welcome = 101,
    Refused = 102,
    Joined = 103,
    JoinFailed = 104,
    Left = 105,
    Pong = 106,
  };
  Type type = Type::Ping;
  std::uint8_t version = kVoiceProtocolVersion;  // Hello
  std::vector<std::uint8_t> ticket;              // Hello, Join
  std::string text;                              // Hello: user id; Joined: room; Refused, JoinFailed, Left: reason
  std::vector<std::uint8_t> groups;              // Listen
  std::uint32_t actor = 0;                       // Joined
  std::uint8_t phaseMs = 0;                      // Joined
  std::int64_t clientTimeMs = 0;                 // Ping, Pong
  std::int64_t serverTimeMs = 0;                 // Pong

  static VoiceControl Of(Type t, std::string text = {}) {
    VoiceControl m;
    m.type = t;
    m.text = std::move(text);
    return m;
  }
  bool operator==(const VoiceControl&) const = default;
};

/// Appends the wire form; false (nothing appended) when a field is too long.
bool EncodeVoiceControl(const VoiceControl& m, std::vector<std::uint8_t>& out);
/// Parses exactly `size` bytes; false with `error` on an unknown type, a
/// truncated or oversized message, or trailing bytes.
bool DecodeVoiceControl(const std::uint8_t* data, std::size_t size, VoiceControl& out, std::string& error);

}  // namespace voice
