#pragma once
// Texts of the room service's enumerations as the bridge's log lines show
// them, and the lookup of a network target group by name.

#include <optional>
#include <string>
#include <string_view>

#include "roomnet/protocol.h"
#include "roomnet/room_types.h"

namespace ferrox::session {

/// "All", "Others", "MasterClient", "AllBuffered", "OthersBuffered".
const char* TargetName(roomnet::TargetGroup group);
/// The group named by `text` after lower-casing ("others" -> Others); none for any other text.
std::optional<roomnet::TargetGroup> TargetFromString(std::string_view text);
/// A player as log lines name it ("#2 'nick'"), or "none".
std::string PlayerText(const roomnet::RoomPlayer* player);

/// The bridge's lines: debug lines go to the engine console, as the game's
/// room-service log does.
void NetDebug(std::string_view text);
void NetWarning(std::string_view text);
void NetError(std::string_view text);

}  // namespace ferrox::session
