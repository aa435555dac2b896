#pragma once
// Packet framing of the account-server protocol: every packet is a 4-byte
// header (len, msgid; little-endian u16 each, len counts the header) and
// one message body. Pure and thread-safe; shared by the client and the server.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ferrox {

inline constexpr std::uint16_t SIZEOF_MAX_PACKAGE = 8192;
inline constexpr std::uint16_t SIZEOF_PACKAGE_LEN = 2;
inline constexpr std::uint16_t SIZEOF_HEAD_LEN = 2;
inline constexpr std::uint16_t FuncNum = 65535;
inline constexpr std::size_t kPakHeadSize = SIZEOF_PACKAGE_LEN + SIZEOF_HEAD_LEN;
/// Largest body that still fits the 16-bit len.
inline constexpr std::size_t kMaxBodySize = 0xFFFF - kPakHeadSize;

struct PakHead {
  std::uint16_t len = 0;
  std::uint16_t msgid = 0;
};

inline std::uint16_t ReadU16Le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void WriteU16Le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

/// Reads the header at `p`; the caller guarantees 4 readable bytes.
inline PakHead ReadPakHead(const std::uint8_t* p) { return {ReadU16Le(p), ReadU16Le(p + 2)}; }

/// Header + body as one packet. Precondition: body.size() <= kMaxBodySize.
std::vector<std::uint8_t> FramePacket(std::uint16_t msgid, std::string_view body);

/// The packet test: with `size` bytes available from `offset`, 0 when they
/// do not hold a whole packet (fewer than 4 bytes, or fewer than len), else len.
/// A len below 4 is reported as a complete packet of that length; callers
/// that must not misalign check it with IsMalformedHead first.
std::uint32_t ParsePackage(const std::uint8_t* data, std::size_t offset, std::size_t size);

/// True when at least a header is available and its len is below the header size.
inline bool IsMalformedHead(const std::uint8_t* data, std::size_t size) {
  return size >= kPakHeadSize && ReadU16Le(data) < kPakHeadSize;
}

/// Outcome of one pass of the split step over a buffer.
struct SplitResult {
  std::size_t consumed = 0;  ///< bytes of whole packets handed on
  bool malformed = false;    ///< stopped at a header whose len is below 4
};

/// Hands every whole packet at the front of [data, data+size) to
/// `onPacket(const uint8_t* packet, uint16_t len)`, in order. Stops at the
/// first incomplete packet or at a malformed header (len < 4).
template <class F>
SplitResult SplitPackets(const std::uint8_t* data, std::size_t size, F&& onPacket) {
  SplitResult r;
  while (true) {
    if (IsMalformedHead(data + r.consumed, size - r.consumed)) {
      r.malformed = true;
      return r;
    }
    std::uint32_t len = ParsePackage(data, r.consumed, size - r.consumed);
    if (len == 0) return r;
    onPacket(data + r.consumed, static_cast<std::uint16_t>(len));
    r.consumed += len;
  }
}

/// "AB CD ..." style upper-case hex with no separators, and its reverse
/// (accepts upper/lower case and ignores spaces; false on odd length or a bad digit).
std::string ToHex(const std::uint8_t* data, std::size_t size);
bool FromHex(std::string_view text, std::vector<std::uint8_t>* out);

}  // namespace ferrox
