/*
 * Checks the framing helpers: a packet is a little-endian 16-bit length that counts its own 4-byte
 * header, a 16-bit id, then the body. FramePacket builds one, ParsePackage gives the size of the
 * complete packet at an offset or 0, and SplitPackets walks a buffer and reports how far it got.
 * Hex strings stand for the bytes throughout.
 */
#include "client/net/wire/pak_head.h"

#include <gtest/gtest.h>

#include <vector>

namespace ferrox {
namespace {

std::vector<std::uint8_t> Hex(const char* text) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(FromHex(text, &out)) << text;
  return out;
}

TEST(PakHead, FramesLittleEndianLengthAndId) {
  EXPECT_EQ(ToHex(FramePacket(0xFF02, "").data(), 4), "040002FF");
  auto p = FramePacket(0x0F01, std::string_view("\x08\x01\x10\x02", 4));
  EXPECT_EQ(ToHex(p.data(), p.size()), "0800010F08011002");
}

TEST(PakHead, ParsePackageTable) {
  // `expected` is the packet's length once all of it is present, else 0. Bytes after it do not
  // count: 0800010F0801100204 still gives 8.
  struct Case {
    const char* bytes;
    std::size_t offset;
    std::uint32_t expected;
  } cases[] = {
      {"", 0, 0},                  // nothing
      {"0800010F", 0, 0},          // header only, body missing
      {"0800010F0801", 0, 0},      // short body
      {"0800010F08011002", 0, 8},  // exactly one packet
      {"0800010F0801100204", 0, 8},
      {"AA0400", 1, 0},      // three bytes from offset: no header yet
      {"AA040002FF", 1, 4},  // empty-body packet at an offset
      {"28230000", 0, 0},    // len 9000: incomplete in any 8192-byte buffer
  };
  for (const Case& c : cases) {
    auto b = Hex(c.bytes);
    // The third argument is the number of bytes from the offset on, not the buffer's size. For
    // AA0400 at offset 1 that is 2.
    EXPECT_EQ(ParsePackage(b.data(), c.offset, b.size() - c.offset), c.expected) << c.bytes;
  }
}

TEST(PakHead, SplitHandsOnWholePacketsInOrder) {
  auto b =
      Hex("040002FF"
          "0800010F08011002"
          "050001FF07"
          "0800");
  using IdLen = std::pair<std::uint16_t, std::uint16_t>;
  std::vector<IdLen> seen;
  SplitResult r = SplitPackets(b.data(), b.size(), [&](const std::uint8_t* p, std::uint16_t len) {
    seen.emplace_back(ReadPakHead(p).msgid, len);
  });
  // 4 + 8 + 5 = 17. The last two bytes are only the start of a header, so they are left for the
  // caller and are not an error.
  EXPECT_EQ(r.consumed, 17u);
  EXPECT_FALSE(r.malformed);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], IdLen(0xFF02, 4));
  EXPECT_EQ(seen[1], IdLen(0x0F01, 8));
  EXPECT_EQ(seen[2], IdLen(0xFF01, 5));
}

TEST(PakHead, SplitStopsAtLengthBelowHeader) {
  // Lengths 0, 1 and 3 cannot cover the 4-byte header. Splitting stops in front of such a header:
  // `consumed` is 4, the good packet before it.
  for (const char* bad : {"0000FFFF", "0100FFFF", "0300FFFF"}) {
    auto b = Hex((std::string("040002FF") + bad).c_str());
    int packets = 0;
    SplitResult r = SplitPackets(b.data(), b.size(), [&](const std::uint8_t*, std::uint16_t) { ++packets; });
    EXPECT_EQ(packets, 1) << bad;
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_TRUE(r.malformed) << bad;
  }
}

TEST(PakHead, HexRoundTripAndErrors) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(FromHex("08 00 01 0f", &out));
  EXPECT_EQ(ToHex(out.data(), out.size()), "0800010F");
  // An odd number of digits is refused, as is a character that is not a hex digit; spaces and
  // lower case are accepted above.
  EXPECT_FALSE(FromHex("080", &out));
  EXPECT_FALSE(FromHex("0G", &out));
}

}  // namespace
}  // namespace ferrox
