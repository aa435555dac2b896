/*
 * Builds framed packets, tests whether received bytes hold a whole one, and converts bytes to and
 * from hex text.
 */
#include "client/net/wire/pak_head.h"

#include <cassert>
#include <cstring>
#include <string>

namespace ferrox {

std::vector<std::uint8_t> FramePacket(std::uint16_t msgid, std::string_view body) {
  // The length is cast to 16 bits below: a body of 65532 bytes would make a packet of 65536 and be
  // written as length 0.
  assert(body.size() <= kMaxBodySize && "body does not fit a 16-bit packet length");
  std::vector<std::uint8_t> out(kPakHeadSize + body.size());
  WriteU16Le(out.data(), static_cast<std::uint16_t>(out.size()));
  WriteU16Le(out.data() + 2, msgid);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!body.empty()) std::memcpy(out.data() + kPakHeadSize, body.data(), body.size());
  return out;
}

std::uint32_t ParsePackage(const std::uint8_t* data, std::size_t offset, std::size_t size) {
  if (size < kPakHeadSize) return 0;
  std::uint16_t len = ReadU16Le(data + offset);
  // With 10 bytes available and a len of 12, the answer is 0: wait for more.
  if (size < len) return 0;
  return len;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    s.push_back(kDigits[data[i] >> 4]);
    s.push_back(kDigits[data[i] & 0xF]);
  }
  return s;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(std::string_view text, std::vector<std::uint8_t>* out) {
  out->clear();
  // Holds the first digit of a pair, or -1 between pairs. Whitespace may split a pair, so "A B"
  // gives the byte AB.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

}  // namespace ferrox
