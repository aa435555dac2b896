// RoomServer: lobby, rooms, matchmaking, presence, calls, spawns and streams.
#include <algorithm>
#include <map>

#include "room/room.pb.h"
#include "services/room/room_server.h"

namespace roomserver {

using roomnet::ErrorCode;
using roomnet::RoomOp;

namespace {

// Counted in bytes, as std::string::size() does, so names in multi-byte UTF-8 reach it with fewer
// characters. It bounds room names and the method names of remote calls.
constexpr std::size_t kMaxNameLength = 128;
// Also bounds how many records a single spawn can add to room.views.
constexpr int kMaxViewsPerSpawn = 64;

// Turns a client's room options into settings the rest of the server can rely on: out-of-range
// numbers are clamped instead of refused, and omitted flags get their defaults.
RoomSettings SettingsFromProto(const roomproto::RoomOptions& o) {
  RoomSettings r;
  // Clamped before narrowing to eight bits: a request for 300 becomes 255, where a bare cast would
  // give 44.
  r.maxPlayers = std::uint8_t(std::min<std::uint32_t>(o.max_players(), 255));
  // An unset protobuf bool reads as false, so presence is tested first: a client that says nothing
  // gets a visible, open room that cleans up after leavers.
  r.isVisible = o.has_is_visible() ? o.is_visible() : true;
  r.isOpen = o.has_is_open() ? o.is_open() : true;
  r.publishUserId = o.publish_user_id();
  // Everything below -1 collapses to -1, which RemoveFromRoom treats as a kept seat without a
  // deadline. 0 makes HandleLeave give the seat up even if the player wants to return.
  r.playerTtlMs = o.player_ttl_ms() < -1 ? -1 : o.player_ttl_ms();
  // A negative time becomes 0, the value with which MaybeCloseRoom closes the room as soon as its
  // last seat is gone.
  r.emptyRoomTtlMs = std::max(0, o.empty_room_ttl_ms());
  r.cleanupCacheOnLeave = o.has_cleanup_cache_on_leave() ? o.cleanup_cache_on_leave() : true;
  r.customProperties = roomnet::PropertiesFromProto(o.custom_properties());
  r.lobbyProperties.assign(o.lobby_properties().begin(), o.lobby_properties().end());
  r.plugins.assign(o.plugins().begin(), o.plugins().end());
  return r;
}

void PlayerToProto(const Room& room, const RoomSlot& slot, bool forSelf, roomproto::Player* out) {
  out->set_actor(slot.actor);
  // Other players learn a user id only if the room publishes them; a player's own entry carries it
  // regardless.
  if (forSelf || room.settings.publishUserId) out->set_user_id(slot.userId);
  out->set_nickname(slot.nickname);
  roomnet::PropertiesToProto(slot.properties, out->mutable_properties());
  out->set_inactive(slot.inactive);
}

// Builds the lobby's view of a room. Of the custom properties it shows just those named in
// lobbyProperties, whereas RoomStateToProto gives players in the room all of them.
void RoomInfoToProto(const Room& room, roomproto::RoomInfo* out) {
  out->set_name(room.name);
  out->set_player_count(std::uint32_t(room.ActiveCount()));
  out->set_max_players(room.settings.maxPlayers);
  out->set_is_open(room.settings.isOpen);
  for (const auto& key : room.settings.lobbyProperties) {
    auto it = room.settings.customProperties.find(key);
    // A listed key may have no value yet. It is left out until HandleSetProperties stores one and
    // marks the lobby dirty.
    if (it == room.settings.customProperties.end()) continue;
    auto* p = out->add_properties();
    p->set_key(key);
    roomnet::ToProto(it->second, p->mutable_value());
  }
}

// An empty name passes: CreateRoomFor replaces it with a generated one. HandleJoin, which needs a
// name to look up, rejects empty names itself.
bool ValidName(const std::string& n) { return n.size() <= kMaxNameLength; }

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
  // Only the user ids of the reservations go out; their expiry times stay on the server.
  for (const auto& [u, t] : room.reservations) rs->add_expected_users(u);
}

}  // namespace

// ---------------------------------------------------------------- lobby

void RoomServer::HandleJoinLobby(int s, const std::string& lobby) {
  Session& ss = m_sessions[s];
  // A session is in a lobby or in a room, not both; EnterRoom and RejoinRoom clear inLobby to keep
  // this rule from the other side.
  if (ss.room) return Notice(s, ErrorCode::NotAllowedInState, "cannot join a lobby while in a room; leave it first");
  ss.inLobby = true;
  // Must be set before SendRoomList below, which picks the rooms by this name.
  ss.lobby = lobby;
  roomproto::ServerMessage m;
  m.mutable_lobby_joined()->set_lobby(lobby);
  SendTo(s, m);
  SendRoomList(s);
}

void RoomServer::HandleLeaveLobby(int s) {
  Session& ss = m_sessions[s];
  // Leaving without being in a lobby is ignored rather than answered with an error.
  if (!ss.inLobby) return;
  ss.inLobby = false;
  roomproto::ServerMessage m;
  m.mutable_lobby_left();
  SendTo(s, m);
}

void RoomServer::SendRoomList(int s) {
  Session& ss = m_sessions[s];
  roomproto::ServerMessage m;
  auto* rl = m.mutable_room_list();
  rl->set_full(true);
  std::vector<const Room*> rooms;
  for (const auto& [n, r] : m_rooms)
    if (r->lobby == ss.lobby && r->settings.isVisible) rooms.push_back(r.get());
  // The order becomes that of creation, whatever order the room table is walked in.
  std::sort(rooms.begin(), rooms.end(), [](const Room* a, const Room* b) { return a->sequence < b->sequence; });
  for (const Room* r : rooms) RoomInfoToProto(*r, rl->add_rooms());
  rl->mutable_counts()->set_players_on_server(std::uint32_t(m_authenticated));
  rl->mutable_counts()->set_players_in_rooms(std::uint32_t(playersInRooms()));
  rl->mutable_counts()->set_rooms(std::uint32_t(m_rooms.size()));
  SendTo(s, m);
}

// Sets a flag and sends nothing, so several changes to a room between two updates reach the lobby
// as one entry with the latest values.
void RoomServer::MarkLobbyDirty(Room& room) { room.lobbyDirty = true; }

void RoomServer::SendLobbyUpdates() {
  // lobby -> update message
  std::unordered_map<std::string, roomproto::ServerMessage> updates;
  // First pass: each changed room adds one entry to its own lobby's message, which operator[]
  // creates on first use. Clearing the flag here means a later change is picked up by the next
  // update.
  for (auto& [n, r] : m_rooms) {
    if (!r->lobbyDirty) continue;
    r->lobbyDirty = false;
    auto* info = updates[r->lobby].mutable_room_list()->add_rooms();
    if (r->settings.isVisible)
      RoomInfoToProto(*r, info);
    else {
      info->set_name(r->name);
      info->set_removed(true);
    }
  }
  // Second pass: closed rooms are known by name alone. Lobbies that have listeners but no changed
  // room first get an empty message, so that the removal below reaches them too.
  for (const auto& name : m_removedRooms) {
    // The lobby of a closed room is gone with it; announce the removal in every lobby.
    for (auto& s : m_sessions)
      if (s.inLobby && !updates.count(s.lobby)) updates[s.lobby];
    for (auto& [lobby, msg] : updates) {
      auto* info = msg.mutable_room_list()->add_rooms();
      info->set_name(name);
      info->set_removed(true);
    }
  }
  m_removedRooms.clear();
  if (updates.empty()) return;
  // Taken once ahead of the loop, since the number is the same for each lobby.
  const int inRooms = playersInRooms();
  for (auto& [lobby, msg] : updates) {
    if (msg.room_list().rooms_size() == 0) continue;
    auto* c = msg.mutable_room_list()->mutable_counts();
    c->set_players_on_server(std::uint32_t(m_authenticated));
    c->set_players_in_rooms(std::uint32_t(inRooms));
    c->set_rooms(std::uint32_t(m_rooms.size()));
    ENetPacket* p = roomnet::EncodePacket(msg, true);
    for (std::size_t i = 0; i < m_sessions.size(); ++i)
      if (m_sessions[i].inLobby && m_sessions[i].lobby == lobby) SendPacketTo(int(i), p, roomnet::kReliableChannel);
    // ENet raises the count for each peer the packet is queued to and frees it after the last one.
    // At 0 nobody took it, for example because the lobby has no listeners, so it must be freed
    // here.
    if (p->referenceCount == 0) enet_packet_destroy(p);
  }
}

// ---------------------------------------------------------------- rooms

std::string RoomServer::UniqueRoomName() {
  static const char* hex = "0123456789abcdef";
  for (;;) {
    std::string n = "room-";
    // Each digit uses the low four bits of one random number, so twelve digits give 48 random
    // bits. A clash with an existing room simply draws again.
    for (int i = 0; i < 12; ++i) n += hex[m_rng() & 15];
    if (!m_rooms.count(n)) return n;
  }
}

// Creates the room without seating anyone. Callers must have checked that the name is free, and
// must then either call EnterRoom or close the room again. `viaJoin` says which part of the
// message holds the options and lobby. The returned pointer is owned by m_rooms and ends with
// CloseRoom.
Room* RoomServer::CreateRoomFor(int s, std::string name, const roomproto::ClientMessage& msg, bool viaJoin) {
  const roomproto::RoomOptions& opts = viaJoin ? msg.join_room().options() : msg.create_room().options();
  const std::string& lobby = viaJoin ? msg.join_room().lobby() : msg.create_room().lobby();
  if (name.empty()) name = UniqueRoomName();
  // The counter is raised before use, so the first room has sequence 1 and a fresh serial
  // matchmaking cursor of 0 lies before it.
  auto room = std::make_unique<Room>(name, lobby, SettingsFromProto(opts), ++m_roomSequence);
  Room* r = room.get();
  // Rooms created one after another stream far apart in the send interval.
  const std::uint64_t interval = std::uint64_t(std::max(1, 1000 / m_settings.sendRate));
  // With a send rate of 20 the interval is 50 ms, and rooms 1, 2 and 3 get phases 29, 8 and 37.
  // The lower bound of 1 on the interval keeps this from dividing by zero at rates above 1000.
  r->streamPhaseMs = int((r->sequence * 29) % interval);
  m_rooms.emplace(name, std::move(room));
  Log(LogLevel::Info, "room '" + name + "' created by '" + m_sessions[s].nickname + "' (max " +
                          std::to_string(r->settings.maxPlayers) + ")");
  return r;
}

// Sends the failure itself, under the operation the caller names, so a caller only has to return
// on false. A room both closed and full is reported as closed.
bool RoomServer::JoinAllowed(int s, Room& room, const std::vector<std::string>& expected, RoomOp op) {
  if (!room.settings.isOpen) {
    OpFailed(s, op, ErrorCode::RoomClosed, "room '" + room.name + "' is closed");
    return false;
  }
  if (!room.HasRoomFor(m_sessions[s].userId, expected)) {
    OpFailed(s, op, ErrorCode::RoomFull,
             "room '" + room.name + "' is full (" + std::to_string(room.OccupiedSeats()) + " of " +
                 std::to_string(room.settings.maxPlayers) + " seats taken or reserved)");
    return false;
  }
  return true;
}

void RoomServer::HandleCreate(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  const auto& c = msg.create_room();
  if (ss.room)
    return OpFailed(s, RoomOp::Create, ErrorCode::NotAllowedInState, "already in room '" + ss.room->name + "'");
  if (!ValidName(c.name())) return OpFailed(s, RoomOp::Create, ErrorCode::InvalidArgument, "room name too long");
  // Tested before creation because CreateRoomFor does not look at the result of inserting the
  // name.
  if (m_rooms.count(c.name()))
    return OpFailed(s, RoomOp::Create, ErrorCode::RoomNameTaken, "a room named '" + c.name() + "' already exists");
  Room* room = CreateRoomFor(s, c.name(), msg, false);
  std::vector<std::string> expected(c.expected_users().begin(), c.expected_users().end());
  // The seat check needs the finished room settings, so it runs on the new room and closes it
  // again on failure. `room` dangles after CloseRoom and must not be used in the reply.
  if (!room->HasRoomFor(ss.userId, expected)) {
    CloseRoom(room->name);
    return OpFailed(s, RoomOp::Create, ErrorCode::InvalidArgument, "more expected users than the player limit allows");
  }
  EnterRoom(s, *room, true, expected);
}

// Tries the outcomes in a fixed order: create the missing room if asked, take back a kept seat,
// refuse a rejoin without one, and only then seat a new player under the usual checks.
void RoomServer::HandleJoin(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  const auto& j = msg.join_room();
  if (ss.room)
    return OpFailed(s, RoomOp::Join, ErrorCode::NotAllowedInState, "already in room '" + ss.room->name + "'");
  if (!ValidName(j.name()) || j.name().empty())
    return OpFailed(s, RoomOp::Join, ErrorCode::InvalidArgument, "a room name of 1 to 128 bytes is needed");
  std::vector<std::string> expected(j.expected_users().begin(), j.expected_users().end());
  auto it = m_rooms.find(j.name());
  if (it == m_rooms.end()) {
    if (!j.create_if_missing())
      return OpFailed(s, RoomOp::Join, ErrorCode::RoomNotFound, "no room named '" + j.name() + "'");
    Room* room = CreateRoomFor(s, j.name(), msg, true);
    if (!room->HasRoomFor(ss.userId, expected)) {
      CloseRoom(room->name);
      return OpFailed(s, RoomOp::Join, ErrorCode::InvalidArgument, "more expected users than the player limit allows");
    }
    EnterRoom(s, *room, true, expected);
    return;
  }
  // The kept seat is looked up before JoinAllowed, so its owner can return even when the room has
  // since been closed to newcomers or filled up.
  Room& room = *it->second;
  // A user whose seat is kept (player time-to-live) takes it back.
  if (RoomSlot* slot = room.FindByUser(ss.userId, true)) return RejoinRoom(s, room, *slot);
  // In an existing room a rejoin is for the old seat alone; it does not fall through to a new seat
  // with a new number.
  if (j.rejoin())
    return OpFailed(s, RoomOp::Join, ErrorCode::RoomNotFound, "no seat of yours kept in '" + j.name() + "'");
  if (!JoinAllowed(s, room, expected, RoomOp::Join)) return;
  EnterRoom(s, room, false, expected);
}

// Collects the rooms that fit, orders them by age, and lets the matchmaking mode pick one. Since
// closed and full rooms are filtered out here, EnterRoom follows without a call to JoinAllowed.
void RoomServer::HandleJoinRandom(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  const auto& j = msg.join_random();
  if (ss.room)
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::NotAllowedInState, "already in room '" + ss.room->name + "'");
  if (!j.sql_filter().empty())
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::InvalidArgument, "SQL lobby filters are not supported here");
  const roomnet::Properties expectedProps = roomnet::PropertiesFromProto(j.expected_properties());
  std::vector<std::string> expected(j.expected_users().begin(), j.expected_users().end());
  std::vector<Room*> candidates;
  for (auto& [n, r] : m_rooms) {
    Room& room = *r;
    if (room.lobby != j.lobby() || !room.settings.isVisible || !room.settings.isOpen) continue;
    // Rooms without an active player, such as those held open by their time-to-live or by kept
    // seats, are not offered.
    if (room.ActiveCount() == 0) continue;
    // A requested size of 0 accepts any limit; another value must match exactly.
    if (j.expected_max_players() != 0 && room.settings.maxPlayers != j.expected_max_players()) continue;
    // Counts the expected users as well, so a room with space for the player but not for the
    // friends is passed over.
    if (!room.MatchesProperties(expectedProps) || !room.HasRoomFor(ss.userId, expected)) continue;
    candidates.push_back(&room);
  }
  if (candidates.empty())
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::NoMatchFound, "no open room matches the request");
  // Serial matching depends on this order, and FillRoom uses it to break ties.
  std::sort(candidates.begin(), candidates.end(),
            [](const Room* a, const Room* b) { return a->sequence < b->sequence; });
  Room* pick = nullptr;
  switch (static_cast<roomnet::MatchmakingMode>(j.matchmaking_mode())) {
    case roomnet::MatchmakingMode::SerialMatching: {
      // Round robin over the fitting rooms in creation order.
      std::uint64_t& cursor = m_serialCursor[j.lobby()];
      // With candidates 3, 5 and 9 and the cursor at 5 this picks 9. The next call finds nothing
      // above 9 and wraps round to 3. The cursor is a reference into m_serialCursor, so storing it
      // is enough to remember it per lobby.
      for (Room* r : candidates)
        if (r->sequence > cursor) {
          pick = r;
          break;
        }
      if (!pick) pick = candidates.front();
      cursor = pick->sequence;
      break;
    }
    case roomnet::MatchmakingMode::RandomMatching:
      // Both bounds of the distribution are inclusive, hence the -1; the empty case has already
      // returned, so it cannot underflow.
      pick = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(m_rng)];
      break;
    // Mode values the server does not know end up here too. With 3, 5 and 5 seats taken in rooms
    // 1, 2 and 3, room 2 wins: it is as full as room 3 but older.
    default:
      // FillRoom: fullest first; stable sort keeps the oldest first on ties.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Room* a, const Room* b) { return a->OccupiedSeats() > b->OccupiedSeats(); });
      pick = candidates.front();
      break;
  }
  EnterRoom(s, *pick, false, expected);
}

// Seats a new player and announces it. Does not check space or openness; callers have done that.
// Session and slot point at each other, so both sides are set before anything is sent.
void RoomServer::EnterRoom(int s, Room& room, bool created, const std::vector<std::string>& expected) {
  Session& ss = m_sessions[s];
  if (ss.inLobby) ss.inLobby = false;
  // The player now takes a real seat, so its own reservation goes first; otherwise one user could
  // count twice against the limit.
  room.reservations.erase(ss.userId);
  room.Reserve(expected, m_now + m_settings.expectedUserTtlMs);
  RoomSlot slot;
  // Numbers only go up within a room, so a newcomer does not inherit the number of someone who
  // left, nor the range of view ids derived from it.
  slot.actor = room.nextActor++;
  slot.session = s;
  slot.userId = ss.userId;
  slot.nickname = ss.nickname;
  const int actor = slot.actor;
  room.slots.emplace(actor, std::move(slot));
  // Stops the countdown of an empty room that was waiting to be closed.
  room.emptySince = -1;
  ss.room = &room;
  ss.actor = actor;
  const int oldMaster = room.master;
  // Settled before SendSeat, because the joined message names the master.
  room.master = room.LowestActiveActor();
  MarkLobbyDirty(room);
  Log(LogLevel::Info, "'" + ss.nickname + "' joined room '" + room.name + "' as #" + std::to_string(actor) + " (" +
                          std::to_string(room.ActiveCount()) + " in room)");

  SendSeat(s, room, actor, created);
  if (oldMaster != room.master && oldMaster != 0) UpdateMaster(room);
}

// Sends in an order clients depend on: the newcomer first gets the room's state, then its buffered
// events, which may refer to players and views, and the others hear of it last. The slot must
// already be in room.slots and the master chosen.
void RoomServer::SendSeat(int s, Room& room, int actor, bool created) {
  roomproto::ServerMessage joined;
  auto* j = joined.mutable_joined();
  j->set_created(created);
  j->set_actor(actor);
  j->set_master(room.master);
  j->set_server_time(m_now);
  j->set_stream_phase_ms(std::uint32_t(room.streamPhaseMs));
  RoomStateToProto(room, j->mutable_room());
  // Lists kept seats as well, marked inactive, so the newcomer knows them if they return.
  for (const auto& [a, sl] : room.slots) PlayerToProto(room, sl, a == actor, j->add_players());
  SendTo(s, joined);

  // Late joiners get the room's history in the order it happened.
  for (const auto& e : room.cache) {
    // ENet copies the bytes here, so the packet does not depend on the cache entry, which may be
    // erased before the packet is sent.
    ENetPacket* p = enet_packet_create(e.bytes.data(), e.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    SendPacketTo(s, p, roomnet::kReliableChannel);
    if (p->referenceCount == 0) enet_packet_destroy(p);
  }

  roomproto::ServerMessage entered;
  // Passing false hides the user id from the others unless the room publishes it. The slot must
  // exist, since operator[] would otherwise add an empty one.
  PlayerToProto(room, room.slots[actor], false, entered.mutable_player_entered()->mutable_player());
  BroadcastMsg(room, entered, actor);
}

// Hands a kept slot to a new session instead of making another, so the player gets back its actor
// number, properties and interest groups. Only the nickname is refreshed from the session.
void RoomServer::RejoinRoom(int s, Room& room, RoomSlot& slot) {
  Session& ss = m_sessions[s];
  if (!slot.inactive) {
    // The same user is still seated from another connection.
    return OpFailed(s, RoomOp::Join, ErrorCode::NotAllowedInState,
                    "user '" + ss.userId + "' is already in '" + room.name + "'");
  }
  // Cleared before LowestActiveActor runs, so that the returning player is considered for master
  // again.
  slot.inactive = false;
  slot.session = s;
  slot.nickname = ss.nickname;
  ss.inLobby = false;
  ss.room = &room;
  ss.actor = slot.actor;
  room.emptySince = -1;
  Log(LogLevel::Info, "'" + ss.nickname + "' rejoined room '" + room.name + "' as #" + std::to_string(slot.actor));
  const int oldMaster = room.master;
  room.master = room.LowestActiveActor();
  SendSeat(s, room, slot.actor, false);
  if (oldMaster != room.master) UpdateMaster(room);
  MarkLobbyDirty(room);
}

void RoomServer::HandleLeave(int s, bool willComeBack) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "not in a room");
  // A seat is kept only if the player means to return and the room allows it. The room pointer is
  // read here because RemoveFromRoom clears it, and the room itself may be gone when the call
  // returns.
  RemoveFromRoom(s, willComeBack && ss.room->settings.playerTtlMs != 0);
  roomproto::ServerMessage m;
  m.mutable_left_room();
  SendTo(s, m);
}

// Detaches a session from its room, either keeping the slot as inactive or handing it to DropSlot.
// The session must be in a room. The references to room and actor are taken first because the
// session's own fields are cleared next.
void RoomServer::RemoveFromRoom(int s, bool inactive) {
  Session& ss = m_sessions[s];
  Room& room = *ss.room;
  const int actor = ss.actor;
  ss.room = nullptr;
  ss.actor = 0;
  auto it = room.slots.find(actor);
  if (it == room.slots.end()) return;
  Log(LogLevel::Info, "'" + ss.nickname + "' left room '" + room.name + "'" + (inactive ? " (seat kept)" : ""));
  if (inactive) {
    it->second.inactive = true;
    it->second.session = -1;
    // With m_now at 10000 and a time-to-live of 60000 the seat is held until 70000. A time of -1
    // stores 0, meaning no deadline.
    it->second.inactiveUntil = room.settings.playerTtlMs > 0 ? m_now + room.settings.playerTtlMs : 0;
    roomproto::ServerMessage left;
    left.mutable_player_left()->set_actor(actor);
    left.mutable_player_left()->set_inactive(true);
    BroadcastMsg(room, left, actor);
    UpdateMaster(room);
    // Only starts the countdown: the kept slot is still in room.slots, so the room could not close
    // at this point anyway.
    if (room.ActiveCount() == 0) room.emptySince = m_now;
    MarkLobbyDirty(room);
    return;
  }
  // This may close and destroy the room, so `room` must not be touched afterwards.
  DropSlot(room, actor);
}

void RoomServer::DropSlot(Room& room, int actor) {
  // Erased first, so the leaver is neither sent the messages below nor counted when the next
  // master is chosen.
  room.slots.erase(actor);
  roomproto::ServerMessage left;
  left.mutable_player_left()->set_actor(actor);
  BroadcastMsg(room, left, actor);
  if (room.settings.cleanupCacheOnLeave) {
    // Everything removed with the leaver is announced to the players who remain, one message per
    // instantiation with all its view ids. Rooms that turn the cleanup off keep the objects.
    for (const auto& inst : room.CleanupOwner(actor)) {
      roomproto::ServerMessage d;
      d.mutable_destroyed()->set_instantiation_id(inst.id);
      for (int v : inst.viewIds) d.mutable_destroyed()->add_view_ids(v);
      BroadcastMsg(room, d, 0);
    }
  }
  UpdateMaster(room);
  MarkLobbyDirty(room);
  // Comes last, as closing destroys the room. The time is stamped first for a room that outlives
  // this call because of kept seats or its own time-to-live.
  if (room.ActiveCount() == 0) {
    room.emptySince = m_now;
    MaybeCloseRoom(room);
  }
}

// The master is the active player with the lowest number. If that is unchanged, or nobody is
// active (0), the value is stored without a message; otherwise everyone is told, the new master
// included.
void RoomServer::UpdateMaster(Room& room) {
  const int next = room.LowestActiveActor();
  if (next == room.master || next == 0) {
    room.master = next;
    return;
  }
  room.master = next;
  roomproto::ServerMessage m;
  m.mutable_master_changed()->set_master(next);
  BroadcastMsg(room, m, 0);
}

void RoomServer::MaybeCloseRoom(Room& room) {
  // Inactive seats count as slots, so a room with a kept seat stays even when nobody is connected
  // to it. The caller must treat `room` as gone afterwards.
  if (room.slots.empty() && room.settings.emptyRoomTtlMs == 0) CloseRoom(room.name);
}

// Destroys the room, so no session may still point at it. An unknown name is ignored.
void RoomServer::CloseRoom(const std::string& name) {
  auto it = m_rooms.find(name);
  if (it == m_rooms.end()) return;
  Log(LogLevel::Info, "room '" + name + "' closed");
  // `name` may be a reference to the room's own name, as in MaybeCloseRoom, so every use of it has
  // to come before the erase.
  if (it->second->settings.isVisible) m_removedRooms.push_back(name);
  m_rooms.erase(it);
}

void RoomServer::HandleSetProperties(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "properties can be set only in a room");
  Room& room = *ss.room;
  const auto& sp = msg.set_properties();
  roomnet::Properties changed = roomnet::PropertiesFromProto(sp.properties());
  // A null value deletes its key: {a:1, b:2} merged with {b:null, c:3} gives {a:1, c:3}.
  auto merge = [](roomnet::Properties& into, const roomnet::Properties& ch) {
    for (const auto& [k, v] : ch) {
      if (v.IsNull())
        into.erase(k);
      else
        into[k] = v;
    }
  };
  // Actor 0 stands for the room itself, whose properties any player in it may change.
  if (sp.actor() == 0) {
    merge(room.settings.customProperties, changed);
    // Only keys shown in the lobby make the room list stale; other changes stay within the room.
    for (const auto& [k, v] : changed)
      if (std::find(room.settings.lobbyProperties.begin(), room.settings.lobbyProperties.end(), k) !=
          room.settings.lobbyProperties.end())
        MarkLobbyDirty(room);
  } else {
    // Players set their own properties; only the master may set another's.
    if (sp.actor() != ss.actor && room.master != ss.actor)
      return Notice(s, ErrorCode::InvalidOperation, "only the master client may set another player's properties");
    // A kept seat is not active, so its properties stay as they were until the player returns.
    RoomSlot* slot = room.FindActive(sp.actor());
    if (!slot) return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(sp.actor()));
    merge(slot->properties, changed);
  }
  // Forwards the change as it was requested, nulls included, rather than the merged result, so
  // receivers have to apply the same merge. The sender gets it too.
  roomproto::ServerMessage m;
  auto* pc = m.mutable_properties_changed();
  pc->set_actor(sp.actor());
  pc->set_sender(ss.actor);
  *pc->mutable_properties() = sp.properties();
  BroadcastMsg(room, m, 0);
}

void RoomServer::HandleFindFriends(int s, const roomproto::ClientMessage& msg) {
  const auto& ids = msg.find_friends().user_ids();
  if (ids.size() > 512) return Notice(s, ErrorCode::InvalidArgument, "at most 512 user ids per presence lookup");
  roomproto::ServerMessage m;
  auto* fl = m.mutable_friend_list();
  for (const auto& id : ids) {
    // Each requested id gets an entry in request order, even if unknown; such an entry has only
    // the user id.
    auto* f = fl->add_friends();
    f->set_user_id(id);
    auto range = m_users.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
      const Session& other = m_sessions[it->second];
      // Set for any session of the user, while the search goes on until one of them is in a room.
      f->set_online(true);
      if (other.room) {
        f->set_in_room(true);
        f->set_room(other.room->name);
        break;
      }
    }
  }
  SendTo(s, m);
}

// ---------------------------------------------------------------- views

void RoomServer::HandleRpc(int s, roomproto::ClientMessage& msg) {
  // Checks the call, rebuilds it as an event under the sender's real number, and routes it by
  // target: to the room, optionally kept for late joiners, or to a single player.
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "remote calls need a room");
  Room& room = *ss.room;
  auto* rpc = msg.mutable_rpc();
  if (rpc->method().empty() || rpc->method().size() > kMaxNameLength)
    return Notice(s, ErrorCode::InvalidArgument, "remote call without a valid method name");
  const auto target = static_cast<roomnet::TargetGroup>(rpc->target());
  roomproto::ServerMessage out;
  auto* ev = out.mutable_rpc();
  ev->set_sender(ss.actor);  // the server's word, whatever the caller claims
  ev->set_view_id(rpc->view_id());
  // Method and arguments are moved out of the request to save copies, so `rpc` has neither from
  // here on; the checks on the name must stay above.
  ev->set_method(std::move(*rpc->mutable_method()));
  ev->mutable_args()->Swap(rpc->mutable_args());
  ev->set_server_time(m_now);
  auto vit = room.views.find(rpc->view_id());
  // A view without a record has group 0, which Broadcast treats as no restriction.
  const std::uint8_t group = vit != room.views.end() ? vit->second.group : 0;
  switch (target) {
    case roomnet::TargetGroup::All:
    case roomnet::TargetGroup::Others:
    case roomnet::TargetGroup::AllBuffered:
    case roomnet::TargetGroup::OthersBuffered: {
      const bool buffered =
          target == roomnet::TargetGroup::AllBuffered || target == roomnet::TargetGroup::OthersBuffered;
      const bool others = target == roomnet::TargetGroup::Others || target == roomnet::TargetGroup::OthersBuffered;
      // Encoded once; the same bytes serve the cache and all recipients.
      ENetPacket* p = roomnet::EncodePacket(out, true);
      if (buffered) {
        // A full cache costs only the buffering: the call still goes out and the caller is warned
        // that late joiners will miss it. HandleInstantiate refuses instead.
        if (room.cache.size() >= m_settings.maxCachedEvents) {
          Notice(s, ErrorCode::InvalidOperation, "room event cache is full; call delivered but not buffered");
        } else {
          CachedEvent e;
          e.kind = CachedEvent::Kind::Call;
          e.owner = ss.actor;
          e.viewId = rpc->view_id();
          // Links the buffered call to the spawn its view came from, or 0 if the view has no
          // record.
          e.instantiationId = vit != room.views.end() ? vit->second.instantiationId : 0;
          // Copied because the packet belongs to ENet once sent and is freed after delivery.
          e.bytes.assign(reinterpret_cast<const char*>(p->data), p->dataLength);
          room.cache.push_back(std::move(e));
        }
      }
      if (!others && group != 0) {
        // The caller hears its own call even outside the view's group.
        SendPacketTo(s, p, roomnet::kReliableChannel);
        // The caller is left out here, having just been sent the packet directly; otherwise one
        // subscribed to the group would run the call twice.
        Broadcast(room, p, ss.actor, group, roomnet::kReliableChannel);
      } else {
        Broadcast(room, p, others ? ss.actor : 0, group, roomnet::kReliableChannel);
      }
      break;
    }
    case roomnet::TargetGroup::MasterClient:
    case roomnet::TargetGroup::Actor: {
      // Both targets come down to one actor number. The event then goes to that player alone and
      // is not buffered.
      const int to = target == roomnet::TargetGroup::MasterClient ? room.master : rpc->target_actor();
      RoomSlot* slot = room.FindActive(to);
      if (!slot)
        return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(to) + " for the call");
      SendTo(slot->session, out);
      break;
    }
    default:
      return Notice(s, ErrorCode::InvalidArgument, "unknown call target " + std::to_string(rpc->target()));
  }
}

// Validates the whole request, then records the views and the instantiation, buffers the spawn for
// late joiners and tells the others. All refusals come before the first change, so a refused
// request leaves the room as it was.
void RoomServer::HandleInstantiate(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "instantiation needs a room");
  Room& room = *ss.room;
  auto* in = msg.mutable_instantiate();
  if (in->template_name().empty() || in->template_name().size() > 256)
    return Notice(s, ErrorCode::InvalidArgument, "instantiation without a valid template name");
  if (in->view_ids_size() == 0 || in->view_ids_size() > kMaxViewsPerSpawn)
    return Notice(s, ErrorCode::InvalidArgument, "instantiation needs 1 to 64 view ids");
  const bool scene = in->scene_object();
  if (scene && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation, "only the master client may instantiate room objects");
  for (int id : in->view_ids()) {
    // With N for kMaxViewIds, player 3 may use ids 3N+1 to 4N-1, while room objects use 1 to N-1.
    // The separate ranges let clients choose ids without asking the server and without clashing.
    const bool ok = scene ? (id > 0 && id < roomnet::kMaxViewIds)
                          : (id / roomnet::kMaxViewIds == ss.actor && id % roomnet::kMaxViewIds != 0);
    if (!ok || room.views.count(id))
      return Notice(s, ErrorCode::InvalidArgument, "view id " + std::to_string(id) + " is not free for this player");
  }
  // Refused outright, since players joining later would not learn of an object that is missing
  // from the cache.
  if (room.cache.size() >= m_settings.maxCachedEvents)
    return Notice(s, ErrorCode::InvalidOperation, "room event cache is full; instantiation refused");
  // The first view id doubles as the id of the instantiation; it was checked to be free above.
  const int id = in->view_ids(0);
  Instantiation inst{id, ss.actor, scene, {in->view_ids().begin(), in->view_ids().end()}};
  // Clamped before narrowing: a cast would turn 256 into 0, which means no group at all.
  const std::uint8_t group = std::uint8_t(std::min<std::uint32_t>(in->group(), 255));
  // Room objects are recorded with owner 0 instead of the master who spawned them, so they are not
  // tied to one player.
  for (int v : inst.viewIds) room.views[v] = ViewInfo{scene ? 0 : ss.actor, group, id};
  room.instantiations[id] = inst;

  roomproto::ServerMessage out;
  auto* ev = out.mutable_instantiate();
  ev->set_creator(ss.actor);
  ev->set_template_name(std::move(*in->mutable_template_name()));
  if (in->has_position()) ev->mutable_position()->Swap(in->mutable_position());
  if (in->has_rotation()) ev->mutable_rotation()->Swap(in->mutable_rotation());
  ev->set_group(group);
  // Takes the ids out of the request; `inst` and `id` were filled earlier and do not depend on it.
  ev->mutable_view_ids()->Swap(in->mutable_view_ids());
  if (in->has_data()) ev->mutable_data()->Swap(in->mutable_data());
  ev->set_server_time(m_now);
  ev->set_instantiation_id(id);
  ev->set_scene_object(scene);
  ev->set_level_prefix(in->level_prefix());
  ENetPacket* p = roomnet::EncodePacket(out, true);
  CachedEvent e;
  e.kind = CachedEvent::Kind::Spawn;
  e.owner = scene ? 0 : ss.actor;
  e.viewId = id;
  e.instantiationId = id;
  e.bytes.assign(reinterpret_cast<const char*>(p->data), p->dataLength);
  room.cache.push_back(std::move(e));
  // Sent with group 0 so that players outside the views' group learn of the object too. The
  // creator is left out.
  Broadcast(room, p, ss.actor, 0, roomnet::kReliableChannel);
}

// Destroys the whole instantiation the view belongs to, not just that view, and tells the others
// which views went with it.
void RoomServer::HandleDestroy(int s, int viewId) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "destruction needs a room");
  Room& room = *ss.room;
  auto vit = room.views.find(viewId);
  if (vit == room.views.end())
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " is not instantiated");
  // Views known only through an ownership transfer were never spawned here.
  auto iit = room.instantiations.find(vit->second.instantiationId);
  if (iit == room.instantiations.end())
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " is not instantiated");
  // Copied out because `inst` refers to the record that RemoveInstantiation takes away; the
  // permission check has to use it before then.
  const int instId = iit->first;
  const Instantiation& inst = iit->second;
  if (room.OwnerOf(viewId) != ss.actor && inst.creator != ss.actor && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation,
                  "only the owner, the creator or the master may destroy view " + std::to_string(viewId));
  auto removed = room.RemoveInstantiation(instId);
  if (!removed) return;
  roomproto::ServerMessage d;
  d.mutable_destroyed()->set_instantiation_id(removed->id);
  for (int v : removed->viewIds) d.mutable_destroyed()->add_view_ids(v);
  BroadcastMsg(room, d, ss.actor);
}

// Changes nothing in the room. The request is passed to the view's current owner, whose client can
// answer with a transfer, handled by HandleTransferOwnership.
void RoomServer::HandleRequestOwnership(int s, int viewId) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "ownership needs a room");
  Room& room = *ss.room;
  const int owner = room.OwnerOf(viewId);
  RoomSlot* slot = room.FindActive(owner);
  if (!slot) return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " has no active owner");
  roomproto::ServerMessage m;
  m.mutable_ownership_request()->set_view_id(viewId);
  m.mutable_ownership_request()->set_requester(ss.actor);
  SendTo(slot->session, m);
}

void RoomServer::HandleTransferOwnership(int s, int viewId, int newOwner) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "ownership needs a room");
  Room& room = *ss.room;
  // The owner is read before the record changes, both for the permission check and to report it as
  // the previous owner.
  const int owner = room.OwnerOf(viewId);
  if (owner != ss.actor && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation,
                  "only the owner or the master may transfer view " + std::to_string(viewId));
  if (!room.FindActive(newOwner))
    return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(newOwner));
  // Only ids that can name a view get a record, so a client cannot grow the table at will.
  const int range = viewId / roomnet::kMaxViewIds;
  // A view without a record needs a plausible id. With N for kMaxViewIds, 2N+5 passes if player 2
  // has a slot, active or kept; 5 passes as a scene view; 2N and negative ids are refused.
  if (!room.views.count(viewId) &&
      (viewId <= 0 || viewId % roomnet::kMaxViewIds == 0 || (range != 0 && !room.slots.count(range))))
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " does not exist in this room");
  auto& info = room.views[viewId];  // views not spawned through the room (scene views) get a record here
  // Only the owner changes; a view spawned in the room keeps its group and its link to the
  // instantiation.
  info.owner = newOwner;
  roomproto::ServerMessage m;
  auto* oc = m.mutable_ownership_changed();
  oc->set_view_id(viewId);
  oc->set_owner(newOwner);
  oc->set_previous(owner);
  BroadcastMsg(room, m, 0);
}

// Sorts the updates of one message by interest group and forwards one event per group, each
// serialized once for all its receivers.
void RoomServer::HandleStream(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  // Dropped without a notice, unlike other requests: updates sent just before a leave may still
  // arrive after it.
  if (!ss.room) return;
  Room& room = *ss.room;
  // One event per interest group of the views sent; almost always just one.
  std::map<std::uint8_t, roomproto::StreamEvent> perGroup;
  auto* views = msg.mutable_stream()->mutable_views();
  for (auto& vs : *views) {
    // Checked view by view, so one foreign view does not discard the rest of the message.
    if (room.OwnerOf(vs.view_id()) != ss.actor) {
      ++m_stats.rejectedStreams;  // only a view's owner streams it
      continue;
    }
    auto vit = room.views.find(vs.view_id());
    const std::uint8_t g = vit != room.views.end() ? vit->second.group : 0;
    auto& ev = perGroup[g];
    // The header is filled in when the group's first view arrives; the swap below then makes the
    // count nonzero.
    if (ev.views_size() == 0) {
      ev.set_sender(ss.actor);
      ev.set_server_time(m_now);
    }
    // Swapping moves the view's data into the event without copying and leaves the request's entry
    // empty.
    ev.add_views()->Swap(&vs);
  }
  std::string bytes;
  for (auto& [g, ev] : perGroup) {
    bytes.clear();
    ev.SerializeToString(&bytes);
    StreamToRoom(room, bytes, ss.actor, g);
  }
}

void RoomServer::HandleInterestGroups(int s, const roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[s];
  if (!ss.room) return Notice(s, ErrorCode::NotAllowedInState, "interest groups need a room");
  RoomSlot* slot = ss.room->FindActive(ss.actor);
  if (!slot) return;
  // Removals run before additions, so one message can replace the whole set: remove 0 clears it,
  // then add 2 and 3 leaves exactly those two.
  for (auto g : msg.interest_groups().remove()) {
    if (g == 0)
      slot->groups.clear();
    else
      slot->groups.erase(std::uint8_t(g));
  }
  // Group 0 needs no subscription, and numbers above 255 are skipped because the cast would turn
  // 257 into group 1.
  for (auto g : msg.interest_groups().add())
    if (g > 0 && g < 256) slot->groups.insert(std::uint8_t(g));
}

}  // namespace roomserver
