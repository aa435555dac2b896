/*
 * Converts between GameEventEnum values and their names through one table, in which a member's
 * numeric value is its index.
 */
#include "client/core/game_event_enum.h"

#include <array>

namespace ferrox {
namespace {
constexpr std::array<std::string_view, 6> kNames = {
    "Discconnect_Notify", "OnFriendListResponse",  "OnCreateRoomSuccess",
    "OnJoinRoomSuccess",  "OnRoomPlayerConnected", "OnRoomPlayerDisconnected",
};
}  // namespace

std::string_view ToString(GameEventEnum e) {
  // A negative value becomes a huge index here, so the single upper bound rejects it too.
  const auto i = static_cast<std::size_t>(e);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

std::optional<GameEventEnum> GameEventFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<GameEventEnum>(i);
  return std::nullopt;
}

}  // namespace ferrox
