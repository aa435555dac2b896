// RoomClient: what it does with each message of the server.
#include <algorithm>

#include "room/room.pb.h"
#include "roomnet/room_client.h"

namespace roomnet {
namespace {

// Turns the server's messages into changes of the client's cached state and then into listener
// callbacks. HandleMessage picks a handler by message kind; the handler converts protobuf data to
// the client's own types, updates fields such as m_state, m_room or m_viewOwners, and as a rule
// calls m_listener after that, so a callback reads the new state. Callbacks may themselves start
// operations or leave the room, which is why some handlers look at m_state or m_room again.
// HandleJoined fills m_room and HandleLeftRoom ends it.
RoomPlayer PlayerFromProto(const roomproto::Player& p) {
  RoomPlayer r;
  r.actorNumber = p.actor();
  r.userId = p.user_id();
  r.nickname = p.nickname();
  r.customProperties = PropertiesFromProto(p.properties());
  r.isInactive = p.inactive();
  return r;
}

// Restores ascending actor order after an append: 1, 3, 2 becomes 1, 2, 3. Elements move, so
// player pointers taken earlier may then show another player.
void SortByActor(std::vector<RoomPlayer>& players) {
  std::sort(players.begin(), players.end(),
            [](const RoomPlayer& a, const RoomPlayer& b) { return a.actorNumber < b.actorNumber; });
}

ServerCounts CountsFromProto(const roomproto::Counts& c) {
  return {int(c.players_on_server()), int(c.players_in_rooms()), int(c.rooms())};
}

}  // namespace

// Kinds handled by the first switch need no room; the rest must pass the m_room check to reach the
// second. A handler that dereferences m_room without a test of its own, as HandlePlayerLeft does,
// belongs in the second switch.
void RoomClient::HandleMessage(const roomproto::ServerMessage& msg) {
  using E = roomproto::ServerMessage;
  switch (msg.ev_case()) {
    case E::kWelcome:
      return HandleWelcome(msg);
    case E::kRefused:
      return HandleRefused(msg);
    case E::kLobbyJoined:
      return HandleLobbyJoined(msg);
    case E::kLobbyLeft:
      return HandleLobbyLeft(msg);
    case E::kRoomList:
      return HandleRoomList(msg);
    case E::kCounts:
      return HandleCounts(msg);
    case E::kOpFailed:
      return HandleOpFailed(msg);
    case E::kJoined:
      return HandleJoined(msg);
    case E::kLeftRoom:
      return HandleLeftRoom(msg);
    case E::kFriendList:
      return HandleFriendList(msg);
    case E::kPong:
      return HandlePong(msg);
    case E::kNotice:
      return HandleNotice(msg);
    case E::kStreamBatch:
      return HandleStreamBatch(msg);
    case E::EV_NOT_SET:
      return;
    default:
      break;
  }
  // Messages about a room that arrive outside one (after leaving it) are dropped.
  if (!m_room) return;
  switch (msg.ev_case()) {
    case E::kPlayerEntered:
      return HandlePlayerEntered(msg);
    case E::kPlayerLeft:
      return HandlePlayerLeft(msg);
    case E::kMasterChanged:
      return HandleMasterChanged(msg);
    case E::kPropertiesChanged:
      return HandlePropertiesChanged(msg);
    case E::kRpc:
      return HandleRpc(msg);
    case E::kInstantiate:
      return HandleInstantiate(msg);
    case E::kDestroyed:
      return HandleDestroyed(msg);
    case E::kOwnershipRequest:
      return HandleOwnershipRequest(msg);
    case E::kOwnershipChanged:
      return HandleOwnershipChanged(msg);
    case E::kStream:
      return HandleStream(msg.stream());
    default:
      return;
  }
}

void RoomClient::HandleWelcome(const roomproto::ServerMessage& msg) {
  const auto& w = msg.welcome();
  m_userId = w.user_id();
  // First estimate of the offset from local to server time, with travel time ignored: server time
  // 50000 at local time 2000 gives 48000. HandlePong refines it.
  m_serverTimeOffset = w.server_time() - m_lastNow;
  m_haveServerTime = true;
  m_maxMessageSize = w.max_message_size();
  m_voicePort = std::uint16_t(w.voice_port());
  if (w.send_rate() > 0 && !m_sendRateSet) m_sendRate = int(w.send_rate());
  SetState(ClientState::ConnectedToMaster);
  Log(LogLevel::Info, "connected to the room service as user '" + m_userId + "'");
  m_listener.OnConnectedToMaster();
  // OnConnectedToMaster may already have started a join and so moved the state to Joining, in
  // which JoinLobby would be refused.
  if (m_settings.autoJoinLobby && m_state == ClientState::ConnectedToMaster) JoinLobby();
}

void RoomClient::HandleRefused(const roomproto::ServerMessage& msg) {
  m_refusal = static_cast<DisconnectCause>(msg.refused().cause());
  Log(LogLevel::Error,
      std::string("refused by the room server (") + ToString(m_refusal) + "): " + msg.refused().message());
  if (m_refusal == DisconnectCause::InvalidAuthentication)
    m_listener.OnCustomAuthenticationFailed(msg.refused().message());
}

void RoomClient::HandleLobbyJoined(const roomproto::ServerMessage&) {
  SetState(ClientState::JoinedLobby);
  m_listener.OnJoinedLobby();
}

void RoomClient::HandleLobbyLeft(const roomproto::ServerMessage&) {
  m_roomList.clear();
  // A join sent from the lobby may already have set Joining, and that state must not be
  // overwritten.
  if (m_state == ClientState::JoinedLobby) SetState(ClientState::ConnectedToMaster);
  m_listener.OnLeftLobby();
}

// Matches rooms by name. A full list starts from empty; an update to A, B that marks A as removed
// and brings C leaves B, C. Removing an unknown name does nothing, and a name that is already
// listed has its entry replaced, so no name appears twice.
void RoomClient::HandleRoomList(const roomproto::ServerMessage& msg) {
  const auto& rl = msg.room_list();
  if (rl.full()) m_roomList.clear();
  for (const auto& r : rl.rooms()) {
    auto it = std::find_if(m_roomList.begin(), m_roomList.end(), [&](const RoomInfo& x) { return x.name == r.name(); });
    if (r.removed()) {
      if (it != m_roomList.end()) m_roomList.erase(it);
      continue;
    }
    RoomInfo info{r.name(), int(r.player_count()), std::uint8_t(r.max_players()), r.is_open(),
                  PropertiesFromProto(r.properties())};
    if (it != m_roomList.end())
      *it = std::move(info);
    else
      m_roomList.push_back(std::move(info));
  }
  if (rl.has_counts()) m_counts = CountsFromProto(rl.counts());
  if (rl.full())
    m_listener.OnReceivedRoomList();
  else
    m_listener.OnReceivedRoomListUpdate();
}

void RoomClient::HandleCounts(const roomproto::ServerMessage& msg) { m_counts = CountsFromProto(msg.counts()); }

// State and m_pendingOp are put back before the callback because a listener may retry from inside
// it: SendJoin refuses in state Joining, and clearing m_pendingOp afterwards would wipe out the
// new operation.
void RoomClient::HandleOpFailed(const roomproto::ServerMessage& msg) {
  const auto& f = msg.op_failed();
  const auto code = static_cast<ErrorCode>(f.code());
  if (m_state == ClientState::Joining) SetState(ClientState::ConnectedToMaster);
  m_pendingOp = 0;
  Log(LogLevel::Warning, "operation failed (" + std::string(ToString(code)) + "): " + f.message());
  // Any op other than Create and JoinRandom is reported as a failed join; JoinRoom, RejoinRoom and
  // JoinOrCreateRoom share RoomOp::Join.
  if (f.op() == std::uint32_t(RoomOp::Create))
    m_listener.OnCreateRoomFailed(code, f.message());
  else if (f.op() == std::uint32_t(RoomOp::JoinRandom))
    m_listener.OnRandomJoinFailed(code, f.message());
  else
    m_listener.OnJoinRoomFailed(code, f.message());
}

// Builds the room in a local variable and moves it into m_room once the players are sorted, then
// resets the per-room counters. A newly created room gives two callbacks, OnCreatedRoom and then
// OnJoinedRoom.
void RoomClient::HandleJoined(const roomproto::ServerMessage& msg) {
  const auto& j = msg.joined();
  Room room;
  const auto& rs = j.room();
  room.name = rs.name();
  room.maxPlayers = std::uint8_t(rs.max_players());
  room.isOpen = rs.is_open();
  room.isVisible = rs.is_visible();
  room.publishUserId = rs.publish_user_id();
  room.playerTtlMs = rs.player_ttl_ms();
  room.emptyRoomTtlMs = rs.empty_room_ttl_ms();
  room.cleanupCacheOnLeave = rs.cleanup_cache_on_leave();
  room.customProperties = PropertiesFromProto(rs.properties());
  room.lobbyProperties.assign(rs.lobby_properties().begin(), rs.lobby_properties().end());
  room.plugins.assign(rs.plugins().begin(), rs.plugins().end());
  room.expectedUsers.assign(rs.expected_users().begin(), rs.expected_users().end());
  room.masterActor = j.master();
  for (const auto& p : j.players()) {
    room.players.push_back(PlayerFromProto(p));
    // The actor number in the reply tells which entry is this client. This must happen before
    // sorting, while back() is still the entry just added.
    if (room.players.back().actorNumber == j.actor()) {
      room.players.back().isLocal = true;
      room.players.back().userId = m_userId;
    }
  }
  SortByActor(room.players);
  m_room = std::move(room);
  m_actor = j.actor();
  m_nextViewId = 1;
  m_nextStream = 0;
  m_streamPhaseMs = j.stream_phase_ms();
  m_voiceTicket.assign(j.voice_ticket().begin(), j.voice_ticket().end());
  UpdateMasterFlags();
  m_pendingOp = 0;
  SetState(ClientState::Joined);
  Log(LogLevel::Info,
      "joined room '" + m_room->name + "' as actor " + std::to_string(m_actor) + (j.created() ? " (created)" : ""));
  if (j.created()) m_listener.OnCreatedRoom();
  m_listener.OnJoinedRoom();
}

// The room is reset before the listener hears of it. The client is then back where the welcome had
// put it, so OnConnectedToMaster is repeated and the lobby is joined under the same condition as
// in HandleWelcome.
void RoomClient::HandleLeftRoom(const roomproto::ServerMessage&) {
  ResetRoom();
  SetState(ClientState::ConnectedToMaster);
  m_listener.OnLeftRoom();
  m_listener.OnConnectedToMaster();
  if (m_settings.autoJoinLobby && m_state == ClientState::ConnectedToMaster) JoinLobby();
}

void RoomClient::HandlePlayerEntered(const roomproto::ServerMessage& msg) {
  RoomPlayer p = PlayerFromProto(msg.player_entered().player());
  if (auto* existing = FindPlayerMutable(p.actorNumber))
    *existing = p;  // a rejoin
  else {
    m_room->players.push_back(p);
    SortByActor(m_room->players);
  }
  UpdateMasterFlags();
  // Looked up again because the stored entry, unlike p, has passed through UpdateMasterFlags, and
  // sorting may have moved it.
  if (auto* added = FindPlayerMutable(p.actorNumber)) m_listener.OnPlayerEntered(*added);
}

void RoomClient::HandlePlayerLeft(const roomproto::ServerMessage& msg) {
  const int actor = msg.player_left().actor();
  auto it = std::find_if(m_room->players.begin(), m_room->players.end(),
                         [&](const RoomPlayer& p) { return p.actorNumber == actor; });
  if (it == m_room->players.end()) return;
  // Copied first, since erase ends the entry's life while the callback still needs it. A player
  // who left as inactive stays in the list, only marked, so HandlePlayerEntered finds the entry on
  // a rejoin.
  RoomPlayer gone = *it;
  if (msg.player_left().inactive())
    it->isInactive = true;
  else
    m_room->players.erase(it);
  gone.isInactive = msg.player_left().inactive();
  m_listener.OnPlayerLeft(gone);
}

void RoomClient::HandleMasterChanged(const roomproto::ServerMessage& msg) {
  m_room->masterActor = msg.master_changed().master();
  UpdateMasterFlags();
  if (auto* p = FindPlayerMutable(m_room->masterActor)) m_listener.OnMasterClientSwitched(*p);
}

// Actor 0 stands for the room itself, another number for a player; changes for a player not in the
// list are dropped. The callback gets just the changed properties, while the cached set holds the
// merged result.
void RoomClient::HandlePropertiesChanged(const roomproto::ServerMessage& msg) {
  const auto& pc = msg.properties_changed();
  Properties changed = PropertiesFromProto(pc.properties());
  if (pc.actor() == 0) {
    MergeProperties(m_room->customProperties, changed);
    m_listener.OnRoomPropertiesChanged(changed);
  } else if (auto* p = FindPlayerMutable(pc.actor())) {
    MergeProperties(p->customProperties, changed);
    m_listener.OnPlayerPropertiesChanged(*p, changed);
  }
}

void RoomClient::HandleFriendList(const roomproto::ServerMessage& msg) {
  std::vector<FriendInfo> list;
  for (const auto& f : msg.friend_list().friends()) list.push_back({f.user_id(), f.online(), f.in_room(), f.room()});
  m_friends = list;
  m_listener.OnFriendListUpdated(*m_friends);
}

void RoomClient::HandleRpc(const roomproto::ServerMessage& msg) {
  const auto& r = msg.rpc();
  ValueList args;
  args.reserve(r.args_size());
  for (const auto& a : r.args()) args.push_back(FromProto(a));
  m_listener.OnRemoteCall(r.method(), args, MessageInfo{r.sender(), r.server_time(), r.view_id()});
}

void RoomClient::HandleInstantiate(const roomproto::ServerMessage& msg) {
  const auto& in = msg.instantiate();
  InstantiationRecord rec;
  rec.templateName = in.template_name();
  rec.position = {in.position().x(), in.position().y(), in.position().z()};
  rec.rotation =
      in.has_rotation() ? Quat{in.rotation().x(), in.rotation().y(), in.rotation().z(), in.rotation().w()} : Quat{};
  rec.group = std::uint8_t(in.group());
  rec.viewIds.assign(in.view_ids().begin(), in.view_ids().end());
  // Keeps absent data apart from empty data: without the field rec.data is not assigned, with a
  // field of no items it holds an empty ValueList.
  if (in.has_data()) {
    ValueList d;
    for (const auto& v : in.data().items()) d.push_back(FromProto(v));
    rec.data = std::move(d);
  }
  rec.serverTimeMs = in.server_time();
  rec.instantiationId = in.instantiation_id();
  rec.creatorActor = in.creator();
  rec.sceneObject = in.scene_object();
  rec.levelPrefix = in.level_prefix();
  // Scene objects are recorded under owner 0, others under their creator. AllocateViewId and
  // AllocateSceneViewId skip the ids recorded here.
  for (int id : rec.viewIds) m_viewOwners[id] = rec.sceneObject ? 0 : rec.creatorActor;
  m_listener.OnInstantiate(rec);
}

void RoomClient::HandleDestroyed(const roomproto::ServerMessage& msg) {
  std::vector<int> ids(msg.destroyed().view_ids().begin(), msg.destroyed().view_ids().end());
  for (int id : ids) {
    m_viewOwners.erase(id);
    m_streamed.erase(id);
  }
  m_listener.OnDestroy(msg.destroyed().instantiation_id(), ids);
}

void RoomClient::HandleOwnershipRequest(const roomproto::ServerMessage& msg) {
  if (auto* p = FindPlayerMutable(msg.ownership_request().requester()))
    m_listener.OnOwnershipRequest(msg.ownership_request().view_id(), *p);
}

void RoomClient::HandleOwnershipChanged(const roomproto::ServerMessage& msg) {
  const auto& oc = msg.ownership_changed();
  m_viewOwners[oc.view_id()] = oc.owner();
  m_listener.OnOwnershipChanged(oc.view_id(), oc.owner(), oc.previous());
}

// Each view gets a fresh buffer, so a listener that reads too few or too many values of one view
// cannot shift the values of the next.
void RoomClient::HandleStream(const roomproto::StreamEvent& s) {
  for (const auto& vs : s.views()) {
    StreamBuffer buf;
    ValueList values;
    values.reserve(vs.values_size());
    for (const auto& v : vs.values()) values.push_back(FromProto(v));
    buf.Reset(std::move(values));
    m_listener.OnSerializeRead(vs.view_id(), buf, MessageInfo{s.sender(), s.server_time(), vs.view_id()});
  }
}

// Batches are dispatched ahead of HandleMessage's room check, so the room is tested here, once for
// each event.
void RoomClient::HandleStreamBatch(const roomproto::ServerMessage& msg) {
  // A callback may leave the room halfway through a batch.
  for (const auto& ev : msg.stream_batch().events())
    if (m_room) HandleStream(ev);
}

void RoomClient::HandlePong(const roomproto::ServerMessage& msg) {
  const auto& p = msg.pong();
  m_rttMs = int(std::max<std::int64_t>(0, m_lastNow - p.client_time()));
  // Assumes the server stamped its time halfway through the round trip: sent at 2000 and received
  // at 2080, the round trip is 80, and a server time of 50040 gives 50040 + 40 - 2080 = 48000.
  m_serverTimeOffset = p.server_time() + m_rttMs / 2 - m_lastNow;
}

void RoomClient::HandleNotice(const roomproto::ServerMessage& msg) {
  Log(LogLevel::Warning, "room server: " + msg.notice().message());
}

}  // namespace roomnet
