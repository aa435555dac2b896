/*
 * Checks how match settings pass through room properties both ways: From reads a property map over
 * a set of defaults, and Missing gives the entries that a map lacks.
 */
#include "client/match/match_settings.h"

#include <gtest/gtest.h>

namespace ferrox::match {
namespace {

TEST(MatchSettings, RoomPropertiesWinOverDefaultsWithinBounds) {
  MatchSettings d;
  d.killLimit = 10;
  d.timeLimit = 120;
  // One entry per kind of input: 3 and 30.5 are taken as they are, the text falls back to the
  // default, and -4 rises to 1. 2^40 must come down to 3600; cut to 32 bits first, it would turn
  // into 0.
  const MatchSettings s = MatchSettings::From({{"killLimit", roomnet::Value(3)},
                                               {"timeLimit", roomnet::Value(30.5)},
                                               {"warmUp", roomnet::Value("soon")},
                                               {"minPlayers", roomnet::Value(-4)},
                                               {"gatherSeconds", roomnet::Value(std::int64_t(1) << 40)}},
                                              d);
  EXPECT_EQ(s.killLimit, 3);
  EXPECT_FLOAT_EQ(s.timeLimit, 30.5f);
  EXPECT_FLOAT_EQ(s.warmUp, d.warmUp) << "a text is not a number";
  EXPECT_EQ(s.minPlayers, 1) << "clamped";
  EXPECT_FLOAT_EQ(s.gatherSeconds, 3600.0f) << "clamped";
}

TEST(MatchSettings, MissingNamesOnlyWhatTheRoomLacks) {
  MatchSettings d;
  d.killLimit = 4;
  // Presence decides: timeLimit is in the map, so it stays out of the result.
  auto missing = d.Missing({{"timeLimit", roomnet::Value(60)}});
  EXPECT_FALSE(missing.count("timeLimit"));
  ASSERT_TRUE(missing.count("killLimit"));
  EXPECT_EQ(missing["killLimit"].AsInt(), 4);
  // What Missing writes reads back as the same settings.
  const MatchSettings back = MatchSettings::From(d.Missing({}), MatchSettings{});
  EXPECT_EQ(back.killLimit, 4);
  EXPECT_FLOAT_EQ(back.timeLimit, d.timeLimit);
}

}  // namespace
}  // namespace ferrox::match
