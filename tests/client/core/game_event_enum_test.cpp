/*
 * Pins six event numbers to their string keys in both directions, because a changed number or
 * spelling would break whoever relies on either.
 */
#include "client/core/game_event_enum.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(GameEventEnum, KeysAreMemberNamesByValue) {
  const struct {
    int value;
    const char* key;
  } cases[] = {{0, "Discconnect_Notify"}, {1, "OnFriendListResponse"},  {2, "OnCreateRoomSuccess"},
               {3, "OnJoinRoomSuccess"},  {4, "OnRoomPlayerConnected"}, {5, "OnRoomPlayerDisconnected"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToString(static_cast<GameEventEnum>(c.value)), c.key);
    EXPECT_EQ(GameEventFromName(c.key), static_cast<GameEventEnum>(c.value));
  }
  // Lookup is exact: with one "c" fewer, the name yields no value.
  EXPECT_FALSE(GameEventFromName("Disconnect_Notify").has_value());
}

}  // namespace
}  // namespace ferrox
