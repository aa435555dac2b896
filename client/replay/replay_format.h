#pragma once
// The replay file format, shared by the writer and the reader.
//
//   file    = magic record*
//   magic   = "FXREPLAY" (8 bytes); the version is the header record's first field
//   record  = type:u8  length:varint  payload[length]  crc:u32le
//             (crc: CRC-32 of the type byte and the payload)
//
// The first record is the header (type 1). Numbers in payloads are LEB128
// varints; signed ones zig-zag first. Times are whole milliseconds since the
// recording began; positions whole centimetres; yaw tenths of a degree in
// 0..3599; pitch signed tenths; damage and radii hundredths. Strings are a
// varint length and UTF-8 bytes. A pose frame stores each player's id and
// pose whole (no deltas), so every frame reads alone.
//
// Payloads (fields in order):
//   1 header     version, scene, room, sendRate(hundredths), startedUnixMs,
//                shapes: count, then kind, x, z, halfX, halfZ (cm), yaw (tenths),
//                bottom, top (cm), name
//   2 player     t, id, side, name, bot
//   3 left       t, id
//   4 frame      t, count, then (zig-zag id << 1 | alive), x, y, z, yaw, pitch
//   5 shot       t, shooter, weapon, from xyz, to xyz, hit, damage
//   6 explosion  t, by, kind, xyz, radius
//   7 death      t, victim, killer, weapon, xyz
//   8 respawn    t, id, xyz
//   9 voice      t, id, talking
//  10 score      t, count, then id, kills, deaths; germanKills, americanKills
//  11 phase      t, name, winner
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrox::replay::format {

inline constexpr std::string_view kMagic = "FXREPLAY";
inline constexpr uint32_t kVersion = 1;
/// A record's payload is never longer (a guard against a corrupt length).
inline constexpr uint64_t kMaxPayload = 1u << 24;

enum Type : uint8_t {
  kHeader = 1,
  kPlayer,
  kLeft,
  kFrame,
  kShot,
  kExplosion,
  kDeath,
  kRespawn,
  kVoice,
  kScore,
  kPhase,
};

inline void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline void PutSigned(std::string& out, int64_t v) {
  PutVarint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
inline int64_t Fixed(double v, double scale) { return std::isfinite(v) ? std::llround(v * scale) : 0; }
inline void PutFixed(std::string& out, double v, double scale) { PutSigned(out, Fixed(v, scale)); }
inline void PutString(std::string& out, std::string_view s) {
  PutVarint(out, s.size());
  out.append(s);
}

/// Reads a payload; any overrun makes ok() false and every later read 0.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : m_p(bytes) {}
  bool ok() const { return m_ok; }
  bool done() const { return m_p.empty(); }

  uint64_t Varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (m_p.empty()) return Fail();
      const auto b = static_cast<uint8_t>(m_p.front());
      m_p.remove_prefix(1);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    return Fail();
  }
  int64_t Signed() {
    const uint64_t z = Varint();
    return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  }
  double Fixed(double scale) { return static_cast<double>(Signed()) / scale; }
  std::string String() {
    const uint64_t n = Varint();
    if (n > m_p.size()) return Fail(), std::string();
    std::string s(m_p.substr(0, n));
    m_p.remove_prefix(n);
    return s;
  }

 private:
  uint64_t Fail() {
    m_ok = false;
    m_p = {};
    return 0;
  }
  std::string_view m_p;
  bool m_ok = true;
};

}  // namespace ferrox::replay::format
