/*
 * Translates between the server's own room types and protobuf messages. SettingsFromProto brings a
 * client's options in, with limits clamped and defaults filled in, while the ToProto functions
 * write rooms and players out. The remaining builders mostly wrap one event or answer in a
 * ServerMessage, ready for the caller to send. Nothing here keeps state or changes a room.
 */
#include "services/room/server_messages.h"

#include <algorithm>

namespace roomserver {

// Visibility, openness and cache cleanup default to true. An unset field would read as false, so
// presence is tested first. publish_user_id has no such test and stays off unless sent.
RoomSettings SettingsFromProto(const roomproto::RoomOptions& o) {
  RoomSettings r;
  // A limit of 300 becomes 255; casting without the clamp would give 44.
  r.maxPlayers = std::uint8_t(std::min<std::uint32_t>(o.max_players(), 255));
  r.isVisible = o.has_is_visible() ? o.is_visible() : true;
  r.isOpen = o.has_is_open() ? o.is_open() : true;
  r.publishUserId = o.publish_user_id();
  // Values below -1 become -1, so -5 and -1 end up the same; the empty-room time below has 0 as
  // its floor.
  r.playerTtlMs = o.player_ttl_ms() < -1 ? -1 : o.player_ttl_ms();
  r.emptyRoomTtlMs = std::max(0, o.empty_room_ttl_ms());
  r.cleanupCacheOnLeave = o.has_cleanup_cache_on_leave() ? o.cleanup_cache_on_leave() : true;
  r.customProperties = roomnet::PropertiesFromProto(o.custom_properties());
  r.lobbyProperties.assign(o.lobby_properties().begin(), o.lobby_properties().end());
  r.plugins.assign(o.plugins().begin(), o.plugins().end());
  return r;
}

// The user id goes to the player itself, and to others if the room publishes ids; otherwise the
// field stays unset.
void PlayerToProto(const Room& room, const RoomSlot& slot, bool forSelf, roomproto::Player* out) {
  out->set_actor(slot.actor);
  if (forSelf || room.settings.publishUserId) out->set_user_id(slot.userId);
  out->set_nickname(slot.nickname);
  roomnet::PropertiesToProto(slot.properties, out->mutable_properties());
  out->set_inactive(slot.inactive);
}

void RoomInfoToProto(const Room& room, roomproto::RoomInfo* out) {
  out->set_name(room.name);
  out->set_player_count(std::uint32_t(room.ActiveCount()));
  out->set_max_players(room.settings.maxPlayers);
  out->set_is_open(room.settings.isOpen);
  // lobbyProperties holds names and customProperties the values. A listed name without a value is
  // skipped, not sent empty.
  for (const auto& key : room.settings.lobbyProperties) {
    auto it = room.settings.customProperties.find(key);
    if (it == room.settings.customProperties.end()) continue;
    auto* p = out->add_properties();
    p->set_key(key);
    roomnet::ToProto(it->second, p->mutable_value());
  }
}

void RoomStateToProto(const Room& room, roomproto::RoomState* rs) {
  rs->set_name(room.name);
  rs->set_max_players(room.settings.maxPlayers);
  rs->set_is_open(room.settings.isOpen);
  rs->set_is_visible(room.settings.isVisible);
  roomnet::PropertiesToProto(room.settings.customProperties, rs->mutable_properties());
  for (const auto& n : room.settings.lobbyProperties) rs->add_lobby_properties(n);
  for (const auto& n : room.settings.plugins) rs->add_plugins(n);
  rs->set_publish_user_id(room.settings.publishUserId);
  rs->set_player_ttl_ms(room.settings.playerTtlMs);
  rs->set_empty_room_ttl_ms(room.settings.emptyRoomTtlMs);
  rs->set_cleanup_cache_on_leave(room.settings.cleanupCacheOnLeave);
  // Expected users are the keys of the reservations; the mapped value t is not sent.
  for (const auto& [u, t] : room.reservations) rs->add_expected_users(u);
}

// Measures by filling a Player with nothing but the properties, so the result includes the tags
// and lengths of the encoding.
std::size_t PropertiesSize(const roomnet::Properties& props) {
  roomproto::Player holder;
  roomnet::PropertiesToProto(props, holder.mutable_properties());
  return holder.ByteSizeLong();
}

// mutable_refused() creates the submessage on the first call and returns the same one on the next,
// so both setters fill one refusal. The builders below work the same way.
roomproto::ServerMessage RefusedMessage(roomnet::DisconnectCause cause, const std::string& text) {
  roomproto::ServerMessage m;
  m.mutable_refused()->set_cause(std::uint32_t(cause));
  m.mutable_refused()->set_message(text);
  return m;
}

roomproto::ServerMessage NoticeMessage(roomnet::ErrorCode code, const std::string& text) {
  roomproto::ServerMessage m;
  m.mutable_notice()->set_code(int(code));
  m.mutable_notice()->set_message(text);
  return m;
}

roomproto::ServerMessage OpFailedMessage(roomnet::RoomOp op, roomnet::ErrorCode code, const std::string& text) {
  roomproto::ServerMessage m;
  m.mutable_op_failed()->set_op(std::uint32_t(op));
  m.mutable_op_failed()->set_code(int(code));
  m.mutable_op_failed()->set_message(text);
  return m;
}

roomproto::ServerMessage CountsMessage(const roomproto::Counts& counts) {
  roomproto::ServerMessage m;
  *m.mutable_counts() = counts;
  return m;
}

// Works from the instantiation's own record, which HandleDestroy gets back from the removal, so it
// needs no lookup in the room.
roomproto::ServerMessage DestroyedMessage(const Instantiation& inst) {
  roomproto::ServerMessage m;
  m.mutable_destroyed()->set_instantiation_id(inst.id);
  for (int v : inst.viewIds) m.mutable_destroyed()->add_view_ids(v);
  return m;
}

// The flag is written when true; left unset, it reads as false.
roomproto::ServerMessage PlayerLeftMessage(int actor, bool inactive) {
  roomproto::ServerMessage m;
  m.mutable_player_left()->set_actor(actor);
  if (inactive) m.mutable_player_left()->set_inactive(true);
  return m;
}

roomproto::ServerMessage MasterChangedMessage(int master) {
  roomproto::ServerMessage m;
  m.mutable_master_changed()->set_master(master);
  return m;
}

// Sets the name and the flag alone, so other fields of out keep what they held.
void RemovedRoomInfo(const std::string& name, roomproto::RoomInfo* out) {
  out->set_name(name);
  out->set_removed(true);
}

std::string ServerFullText(int maxPlayers) {
  return "MAX CCU REACHED: this server takes at most " + std::to_string(maxPlayers) + " players";
}

}  // namespace roomserver
