// RoomServer: room life — create, join, rejoin, leave, master switch, expiry — and properties.
#include <algorithm>

#include "room/room.pb.h"
#include "services/room/room_server.h"
#include "services/room/server_messages.h"

namespace roomserver {

using roomnet::ErrorCode;
using roomnet::RoomOp;

namespace {
// Sets just the upper limit, counted in bytes. An empty name passes, because a create request uses
// it to ask for a generated name; HandleJoin tests for empty names itself.
bool ValidName(const std::string& n) { return n.size() <= kMaxNameLength; }
}  // namespace

// Draws 12 random hex digits after "room-", 17 characters in all, and draws again while the name
// is in m_roomsByName.
std::string RoomServer::UniqueRoomName() {
  static const char* hex = "0123456789abcdef";
  for (;;) {
    std::string n = "room-";
    // The low four bits of the random number give an index from 0 to 15, so the lookup stays
    // inside hex.
    for (int i = 0; i < 12; ++i) n += hex[m_rng() & 15];
    if (!m_roomsByName.count(n)) return n;
  }
}

// Shared by HandleCreate and by HandleJoin with create_if_missing. Callers must have checked that
// the name is valid and not in use, since the emplace into m_roomsByName would leave an existing
// entry as it is. The refusals come before the room table and the name index are touched, so a
// refused request leaves no room behind.
void RoomServer::CreateAndEnter(int s, std::string name, const std::string& lobby,
                                const roomproto::RoomOptions& options, const std::vector<std::string>& expected,
                                RoomOp op) {
  const Session& ss = m_sessions[std::size_t(s)];
  if (m_roomsByName.size() >= m_settings.maxRooms)
    return OpFailed(s, op, ErrorCode::ServerFull,
                    "this server holds at most " + std::to_string(m_settings.maxRooms) + " rooms; join one of them");
  if (name.empty()) name = UniqueRoomName();
  // The sequence number grows with each room built here, even one refused just below, so gaps are
  // normal. Matchmaking uses it as the creation order.
  auto room = std::make_unique<Room>(name, lobby, SettingsFromProto(options), ++m_roomSequence);
  // The room is still empty, so this fails when the creator and the expected users together need
  // more seats than the room has.
  if (!room->HasRoomFor(ss.userId, expected)) return OpFailed(s, op, ErrorCode::InvalidArgument, kTooManyExpectedUsers);
  if (const std::size_t bytes = PropertiesSize(room->settings.customProperties);
      bytes > m_settings.maxRoomPropertiesBytes)
    return OpFailed(s, op, ErrorCode::InvalidArgument,
                    "room properties of " + std::to_string(bytes) + " bytes; a room keeps at most " +
                        std::to_string(m_settings.maxRoomPropertiesBytes));
  // Rooms created one after another stream far apart in the send interval.
  const std::uint64_t interval = std::uint64_t(std::max(1, 1000 / m_settings.sendRate));
  // With a send rate of 20 the interval is 50 ms, and rooms 1, 2 and 3 get phases 29, 8 and 37. A
  // send rate above 1000 gives an interval of 1 and so phase 0.
  room->streamPhaseMs = int((room->sequence * 29) % interval);
  std::uint32_t index;
  // Reuses the slot of a closed room before growing the table. Growth may move the entries but not
  // the Room objects, which are held by pointer.
  if (!m_freeRoomSlots.empty()) {
    index = m_freeRoomSlots.back();
    m_freeRoomSlots.pop_back();
  } else {
    index = std::uint32_t(m_roomSlots.size());
    m_roomSlots.emplace_back();
  }
  RoomEntry& entry = m_roomSlots[index];
  // Raising the generation makes this id differ from the ids of rooms that used the same slot
  // earlier.
  room->id = RoomId{index, ++entry.generation};
  entry.room = std::move(room);
  // The unique_ptr was moved into the entry, so the room is reached through the entry from here
  // on.
  Room& r = *entry.room;
  m_roomsByName.emplace(name, r.id);
  Log(LogLevel::Info,
      "room '" + name + "' created by '" + ss.nickname + "' (max " + std::to_string(r.settings.maxPlayers) + ")");
  EnterRoom(s, r, true, expected);
}

// Runs the checks for taking a new seat in a named room. On refusal it has already sent the
// failure to the client, so the caller just returns. Rejoining a kept seat does not pass through
// here.
bool RoomServer::JoinAllowed(int s, Room& room, const std::vector<std::string>& expected, RoomOp op) {
  if (!room.settings.isOpen) {
    OpFailed(s, op, ErrorCode::RoomClosed, "room '" + room.name + "' is closed");
    return false;
  }
  if (!room.HasRoomFor(m_sessions[std::size_t(s)].userId, expected)) {
    OpFailed(s, op, ErrorCode::RoomFull,
             "room '" + room.name + "' is full (" + std::to_string(room.OccupiedSeats()) + " of " +
                 std::to_string(room.settings.maxPlayers) + " seats taken or reserved)");
    return false;
  }
  if (!JoinerMessageFits(s, room)) {
    OpFailed(s, op, ErrorCode::RoomFull,
             "room '" + room.name + "' has grown past what one message to a joiner may carry (" +
                 std::to_string(m_settings.maxMessageSize) + " bytes)");
    return false;
  }
  return true;
}

// Builds the joined message as this user would receive it and measures it, without changing the
// room. The user has no slot yet, so their player entry is filled in by hand, with nextActor read
// but not advanced.
bool RoomServer::JoinerMessageFits(int s, const Room& room) const {
  const Session& ss = m_sessions[std::size_t(s)];
  roomproto::ServerMessage joined;
  auto* j = joined.mutable_joined();
  RoomStateToProto(room, j->mutable_room());
  for (const auto& [a, slot] : room.slots) PlayerToProto(room, slot, false, j->add_players());
  auto* me = j->add_players();
  me->set_actor(room.nextActor);
  me->set_user_id(ss.userId);
  me->set_nickname(ss.nickname);
  // Room for the numbers the seat adds (actor, master, time, phase).
  return joined.ByteSizeLong() + 64 <= m_settings.maxMessageSize;
}

void RoomServer::HandleCreate(int s, roomproto::ClientMessage& msg) {
  const auto& c = msg.create_room();
  if (const Room* in = RoomOf(s))
    return OpFailed(s, RoomOp::Create, ErrorCode::NotAllowedInState, "already in room '" + in->name + "'");
  if (!ValidName(c.name())) return OpFailed(s, RoomOp::Create, ErrorCode::InvalidArgument, "room name too long");
  // An empty name is never found here, since rooms are stored under a generated name in that case.
  if (m_roomsByName.count(c.name()))
    return OpFailed(s, RoomOp::Create, ErrorCode::RoomNameTaken, "a room named '" + c.name() + "' already exists");
  std::vector<std::string> expected(c.expected_users().begin(), c.expected_users().end());
  CreateAndEnter(s, c.name(), c.lobby(), c.options(), expected, RoomOp::Create);
}

// Tries the outcomes in a fixed order: create the room if it is missing and the client allows
// that, take back a seat the user already has, then take a new seat.
void RoomServer::HandleJoin(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  const auto& j = msg.join_room();
  if (const Room* in = RoomOf(s))
    return OpFailed(s, RoomOp::Join, ErrorCode::NotAllowedInState, "already in room '" + in->name + "'");
  if (!ValidName(j.name()) || j.name().empty())
    return OpFailed(s, RoomOp::Join, ErrorCode::InvalidArgument, "a room name of 1 to 128 bytes is needed");
  std::vector<std::string> expected(j.expected_users().begin(), j.expected_users().end());
  Room* found = FindRoomMutable(j.name());
  if (!found) {
    if (!j.create_if_missing())
      return OpFailed(s, RoomOp::Join, ErrorCode::RoomNotFound, "no room named '" + j.name() + "'");
    return CreateAndEnter(s, j.name(), j.lobby(), j.options(), expected, RoomOp::Join);
  }
  Room& room = *found;
  // A user whose seat is kept (player time-to-live) takes it back.
  if (RoomSlot* slot = room.FindByUser(ss.userId, true)) return RejoinRoom(s, room, *slot);
  // A client that asked to rejoin is refused rather than given a fresh seat under a new actor
  // number.
  if (j.rejoin())
    return OpFailed(s, RoomOp::Join, ErrorCode::RoomNotFound, "no seat of yours kept in '" + j.name() + "'");
  if (!JoinAllowed(s, room, expected, RoomOp::Join)) return;
  EnterRoom(s, room, false, expected);
}

// Collects the rooms that pass the same open, seat and message size tests as a join by name, plus
// the request's own filters, then picks one by matchmaking mode. Failing rooms are skipped
// silently; the client hears of a failure only if none is left.
void RoomServer::HandleJoinRandom(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  const auto& j = msg.join_random();
  if (const Room* in = RoomOf(s))
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::NotAllowedInState, "already in room '" + in->name + "'");
  if (!j.sql_filter().empty())
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::InvalidArgument, "SQL lobby filters are not supported here");
  const roomnet::Properties expectedProps = roomnet::PropertiesFromProto(j.expected_properties());
  std::vector<std::string> expected(j.expected_users().begin(), j.expected_users().end());
  std::vector<Room*> candidates;
  for (RoomEntry& e : m_roomSlots) {
    if (!e.room) continue;
    Room& room = *e.room;
    if (room.lobby != j.lobby() || !room.settings.isVisible || !room.settings.isOpen) continue;
    // Leaves out rooms that are waiting out their empty time or hold nothing but kept seats.
    if (room.ActiveCount() == 0) continue;
    // An expected_max_players of 0 matches rooms of any size.
    if (j.expected_max_players() != 0 && room.settings.maxPlayers != j.expected_max_players()) continue;
    if (!room.MatchesProperties(expectedProps) || !room.HasRoomFor(ss.userId, expected)) continue;
    if (!JoinerMessageFits(s, room)) continue;
    candidates.push_back(&room);
  }
  if (candidates.empty())
    return OpFailed(s, RoomOp::JoinRandom, ErrorCode::NoMatchFound, "no open room matches the request");
  // Slots of closed rooms are reused, so table order is not creation order. Serial matching and
  // the tie rule of the fill mode both depend on this sort.
  std::sort(candidates.begin(), candidates.end(),
            [](const Room* a, const Room* b) { return a->sequence < b->sequence; });
  Room* pick = nullptr;
  switch (static_cast<roomnet::MatchmakingMode>(j.matchmaking_mode())) {
    case roomnet::MatchmakingMode::SerialMatching: {
      // Round robin over the fitting rooms in creation order.
      std::uint64_t& cursor = m_serialCursor[j.lobby()];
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
      // The distribution includes both ends; the empty case has returned above, so size() - 1
      // cannot wrap.
      pick = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(m_rng)];
      break;
    // Also takes mode values that match no other case.
    default:
      // FillRoom: fullest first; stable sort keeps the oldest first on ties.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Room* a, const Room* b) { return a->OccupiedSeats() > b->OccupiedSeats(); });
      pick = candidates.front();
      break;
  }
  EnterRoom(s, *pick, false, expected);
}

// Seats the user under a new actor number and points session and room at each other. It makes no
// checks of its own: callers have already tested for a free seat and for the session being in no
// room.
void RoomServer::EnterRoom(int s, Room& room, bool created, const std::vector<std::string>& expected) {
  Session& ss = m_sessions[std::size_t(s)];
  // Uses up the seat reserved for this user, if there was one, and learns whom they came with. A
  // user without a reservation who brings expected users is recorded under their own id, the id
  // those reservations are made with.
  std::string cameWith = room.TakeReservation(ss.userId);
  if (cameWith.empty() && !expected.empty()) cameWith = ss.userId;
  room.Reserve(expected, m_now + m_settings.expectedUserTtlMs, ss.userId);
  RoomSlot slot;
  slot.cameWith = std::move(cameWith);
  // Numbers only go up and are not reused within a room, so the lowest active actor is the one who
  // first entered earliest.
  slot.actor = room.nextActor++;
  slot.session = IdOf(s);
  slot.userId = ss.userId;
  slot.nickname = ss.nickname;
  // Copied out because slot is moved from on the next line.
  const int actor = slot.actor;
  room.slots.emplace(actor, std::move(slot));
  // -1 marks a room that is not empty, which keeps ExpireRooms from closing it.
  room.emptySince = -1;
  ss.room = room.id;
  ss.actor = actor;
  SetState(s, SessionState::InRoom);
  const int oldMaster = room.master;
  room.master = room.LowestActiveActor();
  MarkLobbyDirty(room);
  Log(LogLevel::Info, "'" + ss.nickname + "' joined room '" + room.name + "' as #" + std::to_string(actor) + " (" +
                          std::to_string(room.ActiveCount()) + " in room)");

  SendSeat(s, room, actor, created);
  if (oldMaster != room.master && oldMaster != 0) UpdateMaster(room);
}

// Used for both new and returned seats. The slot must already be in room.slots and room.master up
// to date, because both are written into the message.
void RoomServer::SendSeat(int s, Room& room, int actor, bool created) {
  roomproto::ServerMessage joined;
  auto* j = joined.mutable_joined();
  j->set_created(created);
  j->set_actor(actor);
  j->set_master(room.master);
  j->set_server_time(m_now);
  j->set_stream_phase_ms(std::uint32_t(room.streamPhaseMs));
  // Tickets are optional. A returning player gets a new one here, as RemoveFromRoom revoked the
  // old one.
  if (m_voiceTickets) {
    const auto t = m_voiceTickets->Issue(room.name, actor, m_sessions[std::size_t(s)].userId);
    j->set_voice_ticket(t.data(), t.size());
  }
  RoomStateToProto(room, j->mutable_room());
  for (const auto& [a, sl] : room.slots) PlayerToProto(room, sl, a == actor, j->add_players());
  // Goes out before the cached events, so that the client knows the room and its players when the
  // history arrives.
  SendTo(s, joined);

  // Late joiners get the room's history in the order it happened.
  for (const auto& e : room.cache) {
    // ENet copies the bytes into the packet, so the cache entry stays usable for the next joiner.
    roomnet::EnetPacketPtr p(enet_packet_create(e.bytes.data(), e.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    SendPacketTo(s, p.get(), roomnet::kReliableChannel);
  }

  roomproto::ServerMessage entered;
  PlayerToProto(room, room.slots[actor], false, entered.mutable_player_entered()->mutable_player());
  BroadcastMsg(room, entered, actor);
}

// Gives a kept seat back under its old actor number, with the properties stored in the slot
// intact. Session and nickname are replaced, since the user may return on another connection with
// another name.
void RoomServer::RejoinRoom(int s, Room& room, RoomSlot& slot) {
  Session& ss = m_sessions[std::size_t(s)];
  if (!slot.inactive) {
    // The same user is still seated from another connection.
    return OpFailed(s, RoomOp::Join, ErrorCode::NotAllowedInState,
                    "user '" + ss.userId + "' is already in '" + room.name + "'");
  }
  slot.inactive = false;
  slot.session = IdOf(s);
  slot.nickname = ss.nickname;
  ss.room = room.id;
  ss.actor = slot.actor;
  SetState(s, SessionState::InRoom);
  room.emptySince = -1;
  Log(LogLevel::Info, "'" + ss.nickname + "' rejoined room '" + room.name + "' as #" + std::to_string(slot.actor));
  const int oldMaster = room.master;
  room.master = room.LowestActiveActor();
  SendSeat(s, room, slot.actor, false);
  if (oldMaster != room.master) UpdateMaster(room);
  MarkLobbyDirty(room);
}

// A seat is kept only if the client asks for it and the room's playerTtlMs is not 0.
void RoomServer::HandleLeave(int s, bool willComeBack) {
  const Room* room = RoomOf(s);
  if (!room) return Notice(s, ErrorCode::NotAllowedInState, "not in a room");
  // The room may be destroyed inside this call, so its settings are read beforehand and room must
  // not be used afterwards.
  RemoveFromRoom(s, willComeBack && room->settings.playerTtlMs != 0);
  roomproto::ServerMessage m;
  m.mutable_left_room();
  SendTo(s, m);
}

// Detaches the session first, then either marks the seat inactive or drops it. When the seat is
// dropped the room may be closed too, so callers must not hold on to a Room across this call.
void RoomServer::RemoveFromRoom(int s, bool inactive) {
  Session& ss = m_sessions[std::size_t(s)];
  // Room and actor are read before the session fields are cleared below, since they could not be
  // found afterwards.
  Room* found = RoomOf(s);
  const int actor = ss.actor;
  ss.room = RoomId{};
  ss.actor = 0;
  SetState(s, SessionState::OnMaster);
  if (!found) return;
  Room& room = *found;
  if (m_voiceTickets) m_voiceTickets->Revoke(room.name, actor);
  auto it = room.slots.find(actor);
  if (it == room.slots.end()) return;
  Log(LogLevel::Info, "'" + ss.nickname + "' left room '" + room.name + "'" + (inactive ? " (seat kept)" : ""));
  if (inactive) {
    it->second.inactive = true;
    it->second.session = SessionId{};
    // With a time-to-live of 60000 the seat is kept until m_now + 60000. A negative one stores 0,
    // and ExpireRooms then never drops the seat, as it looks only at positive values.
    it->second.inactiveUntil = room.settings.playerTtlMs > 0 ? m_now + room.settings.playerTtlMs : 0;
    BroadcastMsg(room, PlayerLeftMessage(actor, true), actor);
    UpdateMaster(room);
    if (room.ActiveCount() == 0) room.emptySince = m_now;
    MarkLobbyDirty(room);
    return;
  }
  DropSlot(room, actor);
}

// Removes a seat for good, whether its player just left or its keeping time ran out. The room
// reference may be dangling on return, because MaybeCloseRoom can destroy the room.
void RoomServer::DropSlot(Room& room, int actor) {
  // Erased first, so that the new master and the active count below are worked out without this
  // player.
  room.slots.erase(actor);
  BroadcastMsg(room, PlayerLeftMessage(actor, false), actor);
  if (room.settings.cleanupCacheOnLeave)
    for (const auto& inst : room.CleanupOwner(actor)) BroadcastMsg(room, DestroyedMessage(inst), 0);
  UpdateMaster(room);
  MarkLobbyDirty(room);
  if (room.ActiveCount() == 0) {
    // Restarts the empty time when a kept seat expires. With a player time of 60 s and an empty
    // room time of 10 s, a room whose last player drops out closes after about 70 s, not 60.
    room.emptySince = m_now;
    MaybeCloseRoom(room);
  }
}

// Hands the master role to the lowest active actor: if master 2 leaves players 5 and 7, 5 takes
// over and the room is told. With nobody active the master becomes 0 and no message is sent.
void RoomServer::UpdateMaster(Room& room) {
  const int next = room.LowestActiveActor();
  if (next == room.master || next == 0) {
    room.master = next;
    return;
  }
  room.master = next;
  BroadcastMsg(room, MasterChangedMessage(next), 0);
}

void RoomServer::MaybeCloseRoom(Room& room) {
  // Kept seats hold the room open. A room with an empty time other than 0 is left for ExpireRooms
  // to close.
  if (room.slots.empty() && room.settings.emptyRoomTtlMs == 0) CloseRoom(room.name);
}

// Takes the room out of the name index, destroys it and frees its slot for reuse. An unknown name
// is ignored.
void RoomServer::CloseRoom(const std::string& name) {
  auto it = m_roomsByName.find(name);
  if (it == m_roomsByName.end()) return;
  const RoomId id = it->second;
  m_roomsByName.erase(it);
  RoomEntry& entry = m_roomSlots[id.index];
  Log(LogLevel::Info, "room '" + name + "' closed");
  // Hidden rooms are left out of the list of removed names.
  if (entry.room->settings.isVisible) m_removedRooms.push_back(name);
  // MaybeCloseRoom passes the room's own name string, so name may be gone after this line; the log
  // and the list above must stay before it.
  entry.room.reset();
  ++entry.generation;  // ids of the closed room read as none
  m_freeRoomSlots.push_back(id.index);
}

// Drops overdue reservations and kept seats, then closes rooms that have been empty long enough.
// Seats go first, so a room with an empty time of 0 closes with its last one.
void RoomServer::ExpireRooms(std::int64_t now) {
  // Dropping a seat can close its room, so nothing is dropped or closed
  // while the room table is being walked.
  std::vector<std::pair<RoomId, int>> expired;
  for (RoomEntry& e : m_roomSlots) {
    if (!e.room) continue;
    Room& room = *e.room;
    if (room.ExpireReservations(now)) MarkLobbyDirty(room);
    for (const auto& [actor, slot] : room.slots)
      if (slot.inactive && room.settings.playerTtlMs > 0 && slot.inactiveUntil <= now)
        expired.emplace_back(room.id, actor);
  }
  for (const auto& [id, actor] : expired)
    if (Room* room = Find(id)) DropSlot(*room, actor);
  std::vector<std::string> toClose;
  for (RoomEntry& e : m_roomSlots)
    if (e.room && e.room->slots.empty() && e.room->emptySince >= 0 &&
        now - e.room->emptySince >= e.room->settings.emptyRoomTtlMs)
      toClose.push_back(e.room->name);
  for (const auto& n : toClose) CloseRoom(n);
}

// Merges the changes into a copy, checks the size of the result and only then stores it, so a
// refused change leaves the old properties whole.
void RoomServer::HandleSetProperties(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* in = RoomOf(s);
  if (!in) return Notice(s, ErrorCode::NotAllowedInState, "properties can be set only in a room");
  Room& room = *in;
  const auto& sp = msg.set_properties();
  roomnet::Properties changed = roomnet::PropertiesFromProto(sp.properties());
  // Actor 0 stands for the room itself, whose properties any player in it may change.
  if (sp.actor() == 0) {
    roomnet::Properties merged = room.settings.customProperties;
    roomnet::MergeProperties(merged, changed);
    if (const std::size_t bytes = PropertiesSize(merged); bytes > m_settings.maxRoomPropertiesBytes)
      return Notice(s, ErrorCode::InvalidArgument,
                    "room properties would take " + std::to_string(bytes) + " bytes; a room keeps at most " +
                        std::to_string(m_settings.maxRoomPropertiesBytes) + "; change refused");
    room.settings.customProperties = std::move(merged);
    // The lobby needs an update only if a changed key is among those the room shows there.
    for (const auto& [k, v] : changed)
      if (std::find(room.settings.lobbyProperties.begin(), room.settings.lobbyProperties.end(), k) !=
          room.settings.lobbyProperties.end())
        MarkLobbyDirty(room);
  } else {
    // Players set their own properties; only the master may set another's.
    if (sp.actor() != ss.actor && room.master != ss.actor)
      return Notice(s, ErrorCode::InvalidOperation, "only the master client may set another player's properties");
    // Properties of a kept but inactive seat cannot be changed, not even by the master.
    RoomSlot* slot = room.FindActive(sp.actor());
    if (!slot) return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(sp.actor()));
    roomnet::Properties merged = slot->properties;
    roomnet::MergeProperties(merged, changed);
    const std::size_t bytes = PropertiesSize(merged);
    if (bytes > m_settings.maxPlayerPropertiesBytes)
      return Notice(s, ErrorCode::InvalidArgument,
                    "player properties would take " + std::to_string(bytes) + " bytes; a player keeps at most " +
                        std::to_string(m_settings.maxPlayerPropertiesBytes) + "; change refused");
    // Swaps this player's old size for the new one in the total: 900 bytes in all, with this
    // player going from 100 to 250, gives 1050.
    const std::size_t all = room.PlayersPropertiesBytes() - slot->propertiesBytes + bytes;
    if (all > m_settings.maxPlayersPropertiesBytes)
      return Notice(s, ErrorCode::InvalidArgument,
                    "the players' properties would take " + std::to_string(all) + " bytes; a room keeps at most " +
                        std::to_string(m_settings.maxPlayersPropertiesBytes) + " for all its players; change refused");
    slot->properties = std::move(merged);
    // Must be updated along with the properties, since the next change subtracts this stored size.
    slot->propertiesBytes = bytes;
  }
  roomproto::ServerMessage m;
  auto* pc = m.mutable_properties_changed();
  // The message carries just the properties that were sent, not the merged set, so receivers have
  // to merge them too.
  pc->set_actor(sp.actor());
  pc->set_sender(ss.actor);
  *pc->mutable_properties() = sp.properties();
  BroadcastMsg(room, m, 0);
}

// Lists the open rooms in table order, which is not creation order. The pointers do not own the
// rooms and go stale once a room is closed.
std::vector<const Room*> RoomServer::Rooms() const {
  std::vector<const Room*> out;
  out.reserve(m_roomsByName.size());
  for (const RoomEntry& e : m_roomSlots)
    if (e.room) out.push_back(e.room.get());
  return out;
}

}  // namespace roomserver
