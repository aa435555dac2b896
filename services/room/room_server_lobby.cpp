// RoomServer: lobby, room list and presence.
#include <algorithm>

#include "room/room.pb.h"
#include "services/room/room_server.h"
#include "services/room/server_messages.h"

namespace roomserver {

using roomnet::ErrorCode;

// Joining from another lobby needs no leave first. State and lobby name are stored before the
// replies because SendRoomList filters by ss.lobby; the client hears lobby_joined, then the full
// list.
void RoomServer::HandleJoinLobby(int s, const std::string& lobby) {
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.state == SessionState::InRoom)
    return Notice(s, ErrorCode::NotAllowedInState, "cannot join a lobby while in a room; leave it first");
  SetState(s, SessionState::InLobby);
  ss.lobby = lobby;
  roomproto::ServerMessage m;
  m.mutable_lobby_joined()->set_lobby(lobby);
  SendTo(s, m);
  SendRoomList(s);
}

void RoomServer::HandleLeaveLobby(int s) {
  // A leave outside any lobby gets no reply. ss.lobby keeps its old name afterwards, but
  // SendLobbyUpdates tests the state first, so that name brings no further updates.
  if (m_sessions[std::size_t(s)].state != SessionState::InLobby) return;
  SetState(s, SessionState::OnMaster);
  roomproto::ServerMessage m;
  m.mutable_lobby_left();
  SendTo(s, m);
}

void RoomServer::SendRoomList(int s) {
  Session& ss = m_sessions[std::size_t(s)];
  roomproto::ServerMessage m;
  auto* rl = m.mutable_room_list();
  // Marks a complete list; the messages of SendLobbyUpdates leave this unset and carry changes
  // alone.
  rl->set_full(true);
  std::vector<const Room*> rooms;
  for (const RoomEntry& e : m_roomSlots)
    if (e.room && e.room->lobby == ss.lobby && e.room->settings.isVisible) rooms.push_back(e.room.get());
  // Slot order says nothing about age, so the rooms are put in creation order.
  std::sort(rooms.begin(), rooms.end(), [](const Room* a, const Room* b) { return a->sequence < b->sequence; });
  for (const Room* r : rooms) RoomInfoToProto(*r, rl->add_rooms());
  FillCounts(rl->mutable_counts());
  SendTo(s, m);
}

void RoomServer::MarkLobbyDirty(Room& room) { room.lobbyDirty = true; }

void RoomServer::SendLobbyUpdates() {
  // lobby -> update message
  std::unordered_map<std::string, roomproto::ServerMessage> updates;
  for (const RoomEntry& e : m_roomSlots) {
    Room* r = e.room.get();
    if (!r || !r->lobbyDirty) continue;
    r->lobbyDirty = false;
    auto* info = updates[r->lobby].mutable_room_list()->add_rooms();
    // A room that was hidden since the last update goes out as removed, so clients that list it
    // drop it.
    if (r->settings.isVisible)
      RoomInfoToProto(*r, info);
    else
      RemovedRoomInfo(r->name, info);
  }
  for (const auto& name : m_removedRooms) {
    // The lobby of a closed room is gone with it; announce the removal in every lobby.
    for (auto& s : m_sessions)
      if (s.state == SessionState::InLobby && !updates.count(s.lobby)) updates[s.lobby];
    // By now `updates` holds each lobby with a listener, so each of them gets the removal.
    for (auto& [lobby, msg] : updates) RemovedRoomInfo(name, msg.mutable_room_list()->add_rooms());
  }
  m_removedRooms.clear();
  if (updates.empty()) return;
  for (auto& [lobby, msg] : updates) {
    if (msg.room_list().rooms_size() == 0) continue;
    FillCounts(msg.mutable_room_list()->mutable_counts());
    // The message is encoded once for the whole lobby; the owning pointer keeps the packet alive
    // through the sends.
    roomnet::EnetPacketPtr p = roomnet::EncodeOwnedPacket(msg, true);
    for (std::size_t i = 0; i < m_sessions.size(); ++i)
      if (m_sessions[i].state == SessionState::InLobby && m_sessions[i].lobby == lobby)
        SendPacketTo(int(i), p.get(), roomnet::kReliableChannel);
  }
}

void RoomServer::HandleFindFriends(int s, const roomproto::ClientMessage& msg) {
  const auto& ids = msg.find_friends().user_ids();
  if (ids.size() > 512) return Notice(s, ErrorCode::InvalidArgument, "at most 512 user ids per presence lookup");
  roomproto::ServerMessage m;
  auto* fl = m.mutable_friend_list();
  for (const auto& id : ids) {
    auto* f = fl->add_friends();
    f->set_user_id(id);
    auto range = m_users.equal_range(id);
    // One user may have several sessions. The loop passes over those outside rooms, so a later
    // session's room is still reported, and stops at the first room found.
    for (auto it = range.first; it != range.second; ++it) {
      const int other = IndexOf(it->second);
      if (other < 0) continue;
      f->set_online(true);
      if (const Room* room = RoomOf(other)) {
        f->set_in_room(true);
        f->set_room(room->name);
        break;
      }
    }
  }
  SendTo(s, m);
}

}  // namespace roomserver
