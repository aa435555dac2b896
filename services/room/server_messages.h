// Builders of the server's messages, each written once, and the conversions
// between a room's rules and their wire form.
#pragma once

#include <string>

#include "room/room.pb.h"
#include "roomnet/protocol.h"
#include "services/room/room.h"

namespace roomserver {

/// Longest room name or remote-call method name.
inline constexpr std::size_t kMaxNameLength = 128;

RoomSettings SettingsFromProto(const roomproto::RoomOptions& o);
void PlayerToProto(const Room& room, const RoomSlot& slot, bool forSelf, roomproto::Player* out);
/// A room as a lobby lists it: name, players, limit, and the listed properties only.
void RoomInfoToProto(const Room& room, roomproto::RoomInfo* out);
void RoomStateToProto(const Room& room, roomproto::RoomState* out);

/// Encoded size of a set of properties.
std::size_t PropertiesSize(const roomnet::Properties& props);

roomproto::ServerMessage RefusedMessage(roomnet::DisconnectCause cause, const std::string& text);
roomproto::ServerMessage NoticeMessage(roomnet::ErrorCode code, const std::string& text);
roomproto::ServerMessage OpFailedMessage(roomnet::RoomOp op, roomnet::ErrorCode code, const std::string& text);
roomproto::ServerMessage CountsMessage(const roomproto::Counts& counts);
roomproto::ServerMessage DestroyedMessage(const Instantiation& inst);
roomproto::ServerMessage PlayerLeftMessage(int actor, bool inactive);
roomproto::ServerMessage MasterChangedMessage(int master);
/// Fills a room-list entry that tells the lobby the room is gone.
void RemovedRoomInfo(const std::string& name, roomproto::RoomInfo* out);

/// The refusal of a full server, the same at connect and at hello.
std::string ServerFullText(int maxPlayers);
/// The refusal of a room created with more expected users than its player limit.
inline constexpr const char* kTooManyExpectedUsers = "more expected users than the player limit allows";

}  // namespace roomserver
