/*
 * Tests the byte format of a voice frame: encoding and decoding give back an equal frame, the
 * encoder refuses payloads of unfit size, and the decoder turns down damaged datagrams with an
 * error that names the reason.
 */
#include "roomnet/voice/voice_frame.h"

#include <gtest/gtest.h>

namespace voice {
namespace {

std::vector<std::uint8_t> Wire(const VoiceFrame& f) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(EncodeVoiceFrame(f, out));
  return out;
}

TEST(VoiceFrame, RoundTripsEveryField) {
  // The bytes of the talker all differ and the sequence needs both of its bytes, so swapped or
  // cut-off bytes would change the result.
  const VoiceFrame f{0xA1B2C3D4u, 70, 0xFFFE, {1, 2, 3, 250}};
  const auto bytes = Wire(f);
  ASSERT_EQ(bytes.size(), kVoiceFrameHeaderSize + 4);
  VoiceFrame back;
  std::string error;
  ASSERT_TRUE(DecodeVoiceFrame(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(back, f);
}

TEST(VoiceFrame, EncodeRefusesEmptyAndOversizedPayloads) {
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(EncodeVoiceFrame(VoiceFrame{1, 0, 0, {}}, out));
  EXPECT_FALSE(EncodeVoiceFrame(VoiceFrame{1, 0, 0, std::vector<std::uint8_t>(kMaxVoicePayload + 1)}, out));
  // A refused frame must leave the output untouched, not half written.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(EncodeVoiceFrame(VoiceFrame{1, 0, 0, std::vector<std::uint8_t>(kMaxVoicePayload)}, out));
  EXPECT_EQ(out.size(), kMaxVoiceFrameSize);
}

TEST(VoiceFrame, ParserRejectsMalformedDatagrams) {
  const auto good = Wire(VoiceFrame{5, 50, 9, std::vector<std::uint8_t>(20, 7)});
  // Changes a fresh copy of the good frame, so each case built with it carries just its own
  // damage.
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // Bytes 8 and 9 hold the payload size. With both zero, the 20 payload bytes disagree with it
  // too, yet "out of range" is expected: the range check has to report first.
  const Case cases[] = {
      {"empty", {}, "truncated"},
      {"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 9), "truncated"},
      {"payload cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "disagrees"},
      {"trailing byte", with([](auto& b) { b.push_back(0); }), "disagrees"},
      {"zero size", with([](auto& b) { b[8] = b[9] = 0; }), "out of range"},
      {"size past the maximum", with([](auto& b) { b[8] = 0xFF, b[9] = 0xFF; }), "out of range"},
      {"oversized datagram", std::vector<std::uint8_t>(kMaxVoiceFrameSize + 1, 1), "too large"},
      {"unknown version", with([](auto& b) { b[0] = 2; }), "version"},
  };
  for (const auto& c : cases) {
    VoiceFrame f;
    std::string error;
    EXPECT_FALSE(DecodeVoiceFrame(c.bytes.data(), c.bytes.size(), f, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace voice
