#include "roomnet/voice/jitter_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace voice {
namespace {

using Kind = JitterBuffer::Slot::Kind;
std::vector<std::uint8_t> P(std::uint8_t v) { return {v}; }

// What the ticks play: a frame's byte, "L" + the FEC source for a loss, "." for silence.
std::string Play(JitterBuffer& jb, int ticks) {
  std::string out;
  for (int i = 0; i < ticks; ++i) {
    auto s = jb.Pop();
    if (s.kind == Kind::Empty) out += '.';
    if (s.kind == Kind::Frame) out += std::to_string(s.payload[0]);
    if (s.kind == Kind::Lost) out += "L" + (s.payload.empty() ? std::string("-") : std::to_string(s.payload[0]));
    out += ' ';
  }
  return out;
}

TEST(JitterBuffer, ReordersWithinTheDelay) {
  JitterBuffer jb({.delayFrames = 3});
  EXPECT_EQ(jb.Add(12, P(2)), JitterBuffer::Insert::Accepted);
  EXPECT_EQ(Play(jb, 1), ". ");
  jb.Add(10, P(0));
  jb.Add(11, P(1));
  EXPECT_EQ(Play(jb, 3), "0 1 2 ");
  EXPECT_TRUE(jb.playing());
}

TEST(JitterBuffer, LateAndDuplicateFramesAreDropped) {
  JitterBuffer jb({.delayFrames = 2});
  jb.Add(0, P(0));
  jb.Add(1, P(1));
  EXPECT_EQ(Play(jb, 1), "0 ");
  EXPECT_EQ(jb.Add(0, P(9)), JitterBuffer::Insert::Late);
  EXPECT_EQ(jb.Add(1, P(9)), JitterBuffer::Insert::Duplicate);
  EXPECT_EQ(Play(jb, 1), "1 ");
  EXPECT_EQ(jb.stats().late, 1u);
  EXPECT_EQ(jb.stats().duplicates, 1u);
}

TEST(JitterBuffer, LossIsConcealedFromTheNextFrameThenTheSpurtEnds) {
  JitterBuffer jb({.delayFrames = 1, .maxConcealFrames = 2});
  jb.Add(0, P(0));
  jb.Add(2, P(2));
  jb.Add(3, P(3));
  // Frame 1 is lost: its slot offers frame 2 (FEC); after the last frame two
  // concealed ticks, then silence.
  EXPECT_EQ(Play(jb, 7), "0 L2 2 3 L- L- . ");
  EXPECT_FALSE(jb.playing());
  // A straggler of the finished spurt is late; the next spurt plays.
  EXPECT_EQ(jb.Add(1, P(1)), JitterBuffer::Insert::Late);
  jb.Add(8, P(8));
  EXPECT_EQ(Play(jb, 2), "8 L- ");
}

TEST(JitterBuffer, TheNextTalkSpurtPlaysFromItsFirstFrame) {
  // Push-to-talk: the recorder numbers only the frames it sends, so a new
  // spurt goes on from the last one's sequence after any pause.
  JitterBuffer jb({.delayFrames = 1, .maxConcealFrames = 3});
  jb.Add(0, P(0));
  jb.Add(1, P(1));
  EXPECT_EQ(Play(jb, 7), "0 1 L- L- L- . . ");
  for (std::uint16_t s = 2; s < 5; ++s) EXPECT_EQ(jb.Add(s, P(std::uint8_t(s))), JitterBuffer::Insert::Accepted) << s;
  EXPECT_EQ(Play(jb, 3), "2 3 4 ");
  EXPECT_EQ(jb.stats().late, 0u);
}

TEST(JitterBuffer, SequenceWrapsAround) {
  JitterBuffer jb({.delayFrames = 4});
  for (std::uint16_t s : {65535, 0, 65534, 1}) jb.Add(s, P(static_cast<std::uint8_t>(s + 2)));
  EXPECT_EQ(Play(jb, 4), "0 1 2 3 ");
}

TEST(JitterBuffer, FarJumpRestartsPlayout) {
  JitterBuffer jb({.delayFrames = 1, .capacity = 50});
  jb.Add(100, P(1));
  EXPECT_EQ(Play(jb, 1), "1 ");
  EXPECT_EQ(jb.Add(5000, P(2)), JitterBuffer::Insert::Resync);
  EXPECT_EQ(Play(jb, 1), "2 ");
  // Far behind is a restart too, not a straggler.
  EXPECT_EQ(jb.Add(10, P(3)), JitterBuffer::Insert::Resync);
  EXPECT_EQ(Play(jb, 1), "3 ");
}

}  // namespace
}  // namespace voice
