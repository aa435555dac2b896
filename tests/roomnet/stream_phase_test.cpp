// When a room client's stream writes fall due: on its room's phase, in server
// time, whatever the millisecond jitter of its server-clock estimate.
#include <gtest/gtest.h>

#include <cstdint>

#include "roomnet/room_client.h"

namespace {

using roomnet::NextStreamWriteMs;

// The players of one room estimate the server clock each on its own; the
// estimates stray a millisecond or two around the true offset. They must
// still write in the same millisecond, or the server relays their updates to
// every peer in separate datagrams. (Clients on the server's own clock, as in
// tests and load runs, have a true offset of 0; a true offset halfway between
// two multiples of the rounding still splits a room.)
TEST(StreamPhase, EstimatesThatStrayByAMillisecondOrTwoWriteTogether) {
  struct Case {
    std::int64_t trueOffset;
    std::int64_t phase;
    int sendRate;
  };
  const Case cases[] = {{0, 29, 20}, {0, 0, 20}, {-8, 13, 20}, {1000, 49, 20}, {-123456, 7, 10}, {40, 3, 30}};
  for (const Case& c : cases) {
    for (std::int64_t now = 100000; now < 100000 + 120; ++now) {
      const std::int64_t expected = NextStreamWriteMs(now, c.trueOffset, c.phase, c.sendRate);
      for (std::int64_t jitter : {-2, -1, 1})
        EXPECT_EQ(NextStreamWriteMs(now, c.trueOffset + jitter, c.phase, c.sendRate), expected)
            << "offset " << c.trueOffset << " jitter " << jitter << " phase " << c.phase << " now " << now;
    }
  }
}

TEST(StreamPhase, TheWriteIsTheNextOneOnThePhaseInServerTime) {
  struct Case {
    std::int64_t now, offset, phase;
    int sendRate;
    std::int64_t expected;
  };
  const Case cases[] = {
      {1000, 0, 29, 20, 1029},    // this interval's phase is still ahead
      {1029, 0, 29, 20, 1079},    // a write that falls due now schedules the next interval's
      {1030, 0, 29, 20, 1079},    //
      {1000, 12, 29, 20, 1017},   // the server is 12 ms ahead: its 1029 is our 1017
      {1000, -20, 29, 20, 1049},  // behind by 20
      {1000, 0, 79, 20, 1029},    // a phase past the interval wraps
      {-75, 0, 5, 20, -45},       // before the clock's zero
      {1000, 0, 0, 500, 1002},    // interval of 2 ms, shorter than the rounding
      {1001, 1, 1, 500, 1003},    // the offset rounds to 2: odd milliseconds
      {5000, 0, 250, 1, 5250},    // one write a second
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextStreamWriteMs(c.now, c.offset, c.phase, c.sendRate), c.expected)
        << "now " << c.now << " offset " << c.offset << " phase " << c.phase << " rate " << c.sendRate;
}

TEST(StreamPhase, RoomsOfOtherPhasesTakeOtherMilliseconds) {
  const std::int64_t now = 100000;
  EXPECT_NE(NextStreamWriteMs(now, 0, 29, 20), NextStreamWriteMs(now, 0, 8, 20));
  EXPECT_EQ(NextStreamWriteMs(now, 0, 29, 20) - NextStreamWriteMs(now, 0, 8, 20), 21);
}

}  // namespace
