/*
 * Converts voice control messages to and from bytes: one type byte, then that type's fields in a
 * fixed order, integers little-endian and variable fields behind a 16-bit length. The encoder and
 * decoder switches must list the same fields in the same order. Writer collects bytes, while
 * Reader remembers the first failure, so the decoder can read all fields and check once at the
 * end.
 */
#include "roomnet/voice/voice_control.h"

namespace voice {

namespace {
using Type = VoiceControl::Type;

// Checked before the byte is cast to Type, so the decoder's switch sees just values from these two
// ranges.
bool KnownType(std::uint8_t t) { return (t >= 1 && t <= 5) || (t >= 101 && t <= 106); }

struct Writer {
  std::vector<std::uint8_t> bytes;
  void U8(std::uint8_t v) { bytes.push_back(v); }
  // Low byte first: 0x1234 is written as 34 12.
  void U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void I64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<std::uint8_t>(u >> shift));
  }
  // Writes a 16-bit length and then the bytes. An oversized field writes nothing and returns
  // false, which fails the whole message.
  template <typename C>
  bool Blob(const C& c) {
    if (c.size() > kMaxVoiceText) return false;
    U16(static_cast<std::uint16_t>(c.size()));
    bytes.insert(bytes.end(), c.begin(), c.end());
    return true;
  }
};

struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  bool ok = true;
  // Returns ok rather than the result of this one check, so after a failure every later read
  // yields 0 and leaves p where it is.
  bool Need(std::size_t n) {
    if (left < n) ok = false;
    return ok;
  }
  std::uint8_t U8() {
    if (!Need(1)) return 0;
    --left;
    return *p++;
  }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    const auto v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    left -= 2;
    return v;
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    p += 4;
    left -= 4;
    return v;
  }
  std::int64_t I64() {
    if (!Need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    p += 8;
    left -= 8;
    return static_cast<std::int64_t>(v);
  }
  // The length is tested against the limit and against the bytes left before anything is copied;
  // on failure out keeps its old content.
  template <typename C>
  void Blob(C& out) {
    const std::size_t n = U16();
    if (n > kMaxVoiceText) ok = false;
    if (!ok || !Need(n)) return;
    out.assign(p, p + n);
    p += n;
    left -= n;
  }
};
}  // namespace

// Builds the message in a local Writer and appends it to out at the end, so a failed encode leaves
// out unchanged.
bool EncodeVoiceControl(const VoiceControl& m, std::vector<std::uint8_t>& out) {
  Writer w;
  w.U8(static_cast<std::uint8_t>(m.type));
  bool ok = true;
  switch (m.type) {
    case Type::Hello:
      w.U8(m.version);
      ok = w.Blob(m.ticket) && w.Blob(m.text);
      break;
    case Type::Join:
      ok = w.Blob(m.ticket);
      break;
    case Type::Listen:
      // The count travels in one byte, so 255 groups is the most a message can hold.
      if (m.groups.size() > 255) return false;
      w.U8(static_cast<std::uint8_t>(m.groups.size()));
      w.bytes.insert(w.bytes.end(), m.groups.begin(), m.groups.end());
      break;
    case Type::Joined:
      w.U32(m.actor);
      ok = w.Blob(m.text);
      w.U8(m.phaseMs);
      break;
    case Type::Ping:
      w.I64(m.clientTimeMs);
      break;
    case Type::Pong:
      w.I64(m.clientTimeMs);
      w.I64(m.serverTimeMs);
      break;
    case Type::Refused:
    case Type::JoinFailed:
    case Type::Left:
      ok = w.Blob(m.text);
      break;
    case Type::Leave:
    case Type::Welcome:
      break;
    default:
      return false;
  }
  if (!ok) return false;
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  return true;
}

bool DecodeVoiceControl(const std::uint8_t* data, std::size_t size, VoiceControl& out, std::string& error) {
  if (size == 0) {
    error = "empty voice control message";
    return false;
  }
  if (size > kMaxVoiceControlSize) {
    error = "voice control message too large: " + std::to_string(size) + " bytes";
    return false;
  }
  if (!KnownType(data[0])) {
    error = "unknown voice control message type " + std::to_string(data[0]);
    return false;
  }
  // Filled locally and moved to out once every check has passed, so a rejected message leaves out
  // as it was.
  VoiceControl m;
  m.type = static_cast<Type>(data[0]);
  Reader r{data + 1, size - 1};
  switch (m.type) {
    case Type::Hello:
      m.version = r.U8();
      r.Blob(m.ticket);
      r.Blob(m.text);
      break;
    case Type::Join:
      r.Blob(m.ticket);
      break;
    case Type::Listen: {
      const std::size_t n = r.U8();
      // A count of 3 with two bytes left fails here, before the group bytes are touched.
      if (r.Need(n)) {
        m.groups.assign(r.p, r.p + n);
        r.p += n;
        r.left -= n;
      }
      break;
    }
    case Type::Joined:
      m.actor = r.U32();
      r.Blob(m.text);
      m.phaseMs = r.U8();
      break;
    case Type::Ping:
      m.clientTimeMs = r.I64();
      break;
    case Type::Pong:
      m.clientTimeMs = r.I64();
      m.serverTimeMs = r.I64();
      break;
    case Type::Refused:
    case Type::JoinFailed:
    case Type::Left:
      r.Blob(m.text);
      break;
    // Leave and Welcome carry no fields, so any byte after their type is caught by the trailing
    // check.
    default:
      break;
  }
  if (!r.ok) {
    error = "voice control message type " + std::to_string(data[0]) + " truncated or with an oversized field";
    return false;
  }
  // The fields must use up the message exactly; a Ping, with its 8-byte time, is valid at 9 bytes
  // and rejected at 10.
  if (r.left != 0) {
    error =
        "voice control message type " + std::to_string(data[0]) + " has " + std::to_string(r.left) + " trailing bytes";
    return false;
  }
  out = std::move(m);
  return true;
}

}  // namespace voice
