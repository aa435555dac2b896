#pragma once
// Event-bus keys of the game's own events; a key is the member's name.

#include <optional>
#include <string_view>

namespace ferrox {

enum class GameEventEnum : int {
  Discconnect_Notify = 0,
  OnFriendListResponse = 1,
  OnCreateRoomSuccess = 2,
  OnJoinRoomSuccess = 3,  // defined, never published
  OnRoomPlayerConnected = 4,
  OnRoomPlayerDisconnected = 5,
};

/// The member's name, used as the event-bus key ("Discconnect_Notify", ...).
std::string_view ToString(GameEventEnum e);

/// The member named `name`, if any.
std::optional<GameEventEnum> GameEventFromName(std::string_view name);

}  // namespace ferrox
