/*
 * Feeds bytes to a PacketAssembler the way a receive loop would and checks which whole packets
 * come out. Each read is copied to the buffer's free space and then committed; Commit calls back
 * for every packet that is now complete and keeps the remainder for the next read. The tests vary
 * where reads are cut and what the length field claims.
 */
#include "client/net/wire/packet_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ferrox {
namespace {

struct Feed {
  PacketAssembler buffer;
  std::vector<std::vector<std::uint8_t>> packets;

  PacketAssembler::Status Read(const std::vector<std::uint8_t>& bytes) {
    EXPECT_LE(bytes.size(), buffer.FreeSize());
    std::memcpy(buffer.FreeBegin(), bytes.data(), bytes.size());
    // The packet starts at `b + off` and its first two bytes give its full length, header
    // included. It is copied so that tests can look at it after the call.
    return buffer.Commit(bytes.size(), [&](const std::uint8_t* b, std::size_t off) {
      std::uint16_t len = ReadU16Le(b + off);
      packets.emplace_back(b + off, b + off + len);
    });
  }
};

std::vector<std::uint8_t> Hex(const char* text) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(FromHex(text, &out));
  return out;
}

TEST(PacketAssembler, ReadsInAnyChunkingGiveTheSamePackets) {
  auto stream =
      Hex("040002FF"
          "0800010F08011002"
          "050001FF07"
          "0600020F0809");
  // The stream is 4 + 8 + 5 + 6 = 23 bytes. Chunk sizes from 1 to 23 cut it at every position,
  // inside headers as well as bodies.
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    Feed f;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
      std::vector<std::uint8_t> part(stream.begin() + pos, stream.begin() + std::min(pos + chunk, stream.size()));
      ASSERT_EQ(f.Read(part), PacketAssembler::Status::Ok);
    }
    ASSERT_EQ(f.packets.size(), 4u) << "chunk " << chunk;
    EXPECT_EQ(ToHex(f.packets[1].data(), f.packets[1].size()), "0800010F08011002");
    EXPECT_EQ(ToHex(f.packets[3].data(), f.packets[3].size()), "0600020F0809");
    EXPECT_EQ(f.buffer.Buffered(), 0u);
  }
}

TEST(PacketAssembler, KeepsAPartialHeaderForTheNextRead) {
  Feed f;
  // The fifth byte, 06, is half of the next length field. It stays buffered until the second read
  // completes that 6-byte packet.
  ASSERT_EQ(f.Read(Hex("040002FF06")), PacketAssembler::Status::Ok);
  EXPECT_EQ(f.packets.size(), 1u);
  EXPECT_EQ(f.buffer.Buffered(), 1u);
  ASSERT_EQ(f.Read(Hex("00020F0809")), PacketAssembler::Status::Ok);
  EXPECT_EQ(f.packets.size(), 2u);
}

TEST(PacketAssembler, LengthBeyondTheBufferFillsItWithoutAPacket) {
  Feed f;
  std::vector<std::uint8_t> head =
      Hex("2823"
          "01FF");  // len 9000
  ASSERT_EQ(f.Read(head), PacketAssembler::Status::Ok);
  // Tops the buffer up to exactly SIZEOF_MAX_PACKAGE bytes. The claimed 9000 can never arrive, but
  // the status stays Ok.
  std::vector<std::uint8_t> rest(SIZEOF_MAX_PACKAGE - head.size(), 0);
  ASSERT_EQ(f.Read(rest), PacketAssembler::Status::Ok);
  EXPECT_TRUE(f.packets.empty());
  EXPECT_EQ(f.buffer.FreeSize(), 0u);  // the receive loop's next read returns 0 and it ends
}

TEST(PacketAssembler, LengthBelowTheHeaderIsMalformed) {
  Feed f;
  // The length 0 is already readable here, but it is judged only once all four header bytes are
  // in. The packet before it is delivered either way.
  EXPECT_EQ(f.Read(Hex("040002FF"
                       "0000")),
            PacketAssembler::Status::Ok);  // len not complete yet: wait
  EXPECT_EQ(f.Read(Hex("01FF")), PacketAssembler::Status::Malformed);
  EXPECT_EQ(f.buffer.MalformedLen(), 0);
  EXPECT_EQ(f.packets.size(), 1u);
}

}  // namespace
}  // namespace ferrox
