// RoomClient: operations sent to the server and handling of its messages.
#include <algorithm>

#include "room/room.pb.h"
#include "roomnet/room_client.h"

namespace roomnet {
namespace {

void OptionsToProto(const RoomOptions& o, roomproto::RoomOptions* out) {
  out->set_max_players(o.maxPlayers);
  out->set_is_visible(o.isVisible);
  out->set_is_open(o.isOpen);
  if (o.publishUserId) out->set_publish_user_id(*o.publishUserId);
  if (o.playerTtlMs) out->set_player_ttl_ms(*o.playerTtlMs);
  if (o.emptyRoomTtlMs) out->set_empty_room_ttl_ms(*o.emptyRoomTtlMs);
  if (o.cleanupCacheOnLeave) out->set_cleanup_cache_on_leave(*o.cleanupCacheOnLeave);
  PropertiesToProto(o.customProperties, out->mutable_custom_properties());
  for (const auto& n : o.lobbyProperties) out->add_lobby_properties(n);
  for (const auto& n : o.plugins) out->add_plugins(n);
}

RoomPlayer PlayerFromProto(const roomproto::Player& p) {
  RoomPlayer r;
  r.actorNumber = p.actor();
  r.userId = p.user_id();
  r.nickname = p.nickname();
  r.customProperties = PropertiesFromProto(p.properties());
  r.isInactive = p.inactive();
  return r;
}

void MergeProperties(Properties& into, const Properties& changed) {
  for (const auto& [k, v] : changed) {
    if (v.IsNull())
      into.erase(k);
    else
      into[k] = v;
  }
}

}  // namespace

bool RoomClient::JoinLobby() {
  if (!RequireState(m_state == ClientState::ConnectedToMaster, "JoinLobby")) return false;
  roomproto::ClientMessage m;
  m.mutable_join_lobby();
  SetState(ClientState::JoiningLobby);
  return Send(m);
}

bool RoomClient::LeaveLobby() {
  if (!RequireState(m_state == ClientState::JoinedLobby, "LeaveLobby")) return false;
  roomproto::ClientMessage m;
  m.mutable_leave_lobby();
  return Send(m);
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options,
                            const std::vector<std::string>& expectedUsers) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby, "CreateRoom"))
    return false;
  roomproto::ClientMessage m;
  auto* c = m.mutable_create_room();
  c->set_name(name);
  OptionsToProto(options, c->mutable_options());
  for (const auto& u : expectedUsers) c->add_expected_users(u);
  m_pendingOp = int(RoomOp::Create);
  m_pendingCreate = true;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby, "JoinRoom"))
    return false;
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  m_pendingOp = int(RoomOp::Join);
  m_pendingCreate = false;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::RejoinRoom(const std::string& name) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby, "RejoinRoom"))
    return false;
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  j->set_rejoin(true);
  m_pendingOp = int(RoomOp::Join);
  m_pendingCreate = false;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                                  const std::vector<std::string>& expectedUsers) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby,
                    "JoinOrCreateRoom"))
    return false;
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  j->set_create_if_missing(true);
  OptionsToProto(options, j->mutable_options());
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  m_pendingOp = int(RoomOp::Join);
  m_pendingCreate = true;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::JoinRandomRoom(const Properties& expectedProperties, std::uint8_t expectedMaxPlayers,
                                MatchmakingMode mode, const std::string& lobby, const std::string& sqlFilter,
                                const std::vector<std::string>& expectedUsers) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby, "JoinRandomRoom"))
    return false;
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_random();
  PropertiesToProto(expectedProperties, j->mutable_expected_properties());
  j->set_expected_max_players(expectedMaxPlayers);
  j->set_matchmaking_mode(std::uint32_t(mode));
  j->set_lobby(lobby);
  j->set_sql_filter(sqlFilter);
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  m_pendingOp = int(RoomOp::JoinRandom);
  m_pendingCreate = false;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::LeaveRoom(bool willComeBack) {
  if (!RequireState(inRoom(), "LeaveRoom")) return false;
  roomproto::ClientMessage m;
  m.mutable_leave_room()->set_will_come_back(willComeBack);
  SetState(ClientState::Leaving);
  return Send(m);
}

bool RoomClient::SetRoomProperties(const Properties& props) {
  if (!RequireState(inRoom(), "SetRoomProperties")) return false;
  roomproto::ClientMessage m;
  PropertiesToProto(props, m.mutable_set_properties()->mutable_properties());
  return Send(m);
}

bool RoomClient::SetLocalPlayerProperties(const Properties& props) {
  if (!RequireState(inRoom(), "SetLocalPlayerProperties")) return false;
  roomproto::ClientMessage m;
  m.mutable_set_properties()->set_actor(m_actor);
  PropertiesToProto(props, m.mutable_set_properties()->mutable_properties());
  return Send(m);
}

bool RoomClient::FindFriends(const std::vector<std::string>& userIds) {
  if (!RequireState(isConnectedAndReady(), "FindFriends")) return false;
  roomproto::ClientMessage m;
  for (const auto& u : userIds) m.mutable_find_friends()->add_user_ids(u);
  return Send(m);
}

int RoomClient::AllocateViewId() {
  if (!inRoom()) return 0;
  while (m_nextViewId < kMaxViewIds) {
    int id = m_actor * kMaxViewIds + m_nextViewId++;
    if (!m_viewOwners.count(id)) return id;
  }
  Log(LogLevel::Error, "no view ids left for this player (" + std::to_string(kMaxViewIds - 1) + " in use)");
  return 0;
}

int RoomClient::AllocateSceneViewId() {
  if (!isMasterClient()) return 0;
  while (m_nextSceneViewId < kMaxViewIds) {
    int id = m_nextSceneViewId++;
    if (!m_viewOwners.count(id)) return id;
  }
  return 0;
}

bool RoomClient::RemoteCall(int viewId, const std::string& method, TargetGroup target, const ValueList& args) {
  if (!RequireState(inRoom(), "RemoteCall")) return false;
  roomproto::ClientMessage m;
  auto* r = m.mutable_rpc();
  r->set_view_id(viewId);
  r->set_method(method);
  r->set_target(std::uint32_t(target));
  for (const auto& a : args) ToProto(a, r->add_args());
  return Send(m);
}

bool RoomClient::RemoteCallTo(int viewId, const std::string& method, int actor, const ValueList& args) {
  if (!RequireState(inRoom(), "RemoteCallTo")) return false;
  roomproto::ClientMessage m;
  auto* r = m.mutable_rpc();
  r->set_view_id(viewId);
  r->set_method(method);
  r->set_target(std::uint32_t(TargetGroup::Actor));
  r->set_target_actor(actor);
  for (const auto& a : args) ToProto(a, r->add_args());
  return Send(m);
}

std::optional<InstantiationRecord> RoomClient::Instantiate(const std::string& templateName, Vec3 position,
                                                           Quat rotation, std::uint8_t group,
                                                           const std::vector<int>& viewIds,
                                                           std::optional<ValueList> data, bool sceneObject) {
  if (!RequireState(inRoom(), "Instantiate")) return std::nullopt;
  if (viewIds.empty()) {
    Log(LogLevel::Error, "Instantiate of '" + templateName + "' needs at least one view id; use AllocateViewId");
    return std::nullopt;
  }
  InstantiationRecord rec;
  rec.templateName = templateName;
  rec.position = position;
  rec.rotation = rotation;
  rec.group = group;
  rec.viewIds = viewIds;
  rec.data = std::move(data);
  rec.serverTimeMs = serverTimeMs();
  rec.instantiationId = viewIds.front();
  rec.creatorActor = m_actor;
  rec.sceneObject = sceneObject;
  rec.levelPrefix = m_levelPrefix;
  roomproto::ClientMessage m;
  auto* in = m.mutable_instantiate();
  in->set_template_name(templateName);
  auto* p = in->mutable_position();
  p->set_x(position.x), p->set_y(position.y), p->set_z(position.z);
  auto* q = in->mutable_rotation();
  q->set_x(rotation.x), q->set_y(rotation.y), q->set_z(rotation.z), q->set_w(rotation.w);
  in->set_group(group);
  for (int id : viewIds) in->add_view_ids(id);
  if (rec.data) {
    auto* d = in->mutable_data();
    for (const auto& v : *rec.data) ToProto(v, d->add_items());
  }
  in->set_scene_object(sceneObject);
  in->set_level_prefix(m_levelPrefix);
  if (!Send(m)) return std::nullopt;
  for (int id : viewIds) m_viewOwners[id] = sceneObject ? 0 : m_actor;
  return rec;
}

bool RoomClient::Destroy(int viewId) {
  if (!RequireState(inRoom(), "Destroy")) return false;
  roomproto::ClientMessage m;
  m.mutable_destroy()->set_view_id(viewId);
  return Send(m);
}

bool RoomClient::RequestOwnership(int viewId) {
  if (!RequireState(inRoom(), "RequestOwnership")) return false;
  roomproto::ClientMessage m;
  m.mutable_request_ownership()->set_view_id(viewId);
  return Send(m);
}

bool RoomClient::TransferOwnership(int viewId, int newOwner) {
  if (!RequireState(inRoom(), "TransferOwnership")) return false;
  roomproto::ClientMessage m;
  m.mutable_transfer_ownership()->set_view_id(viewId);
  m.mutable_transfer_ownership()->set_new_owner(newOwner);
  return Send(m);
}

bool RoomClient::SetInterestGroups(const std::vector<std::uint8_t>& remove, const std::vector<std::uint8_t>& add) {
  if (!RequireState(inRoom(), "SetInterestGroups")) return false;
  roomproto::ClientMessage m;
  for (auto g : remove) m.mutable_interest_groups()->add_remove(g);
  for (auto g : add) m.mutable_interest_groups()->add_add(g);
  if (!Send(m)) return false;
  // Mirrors the server's rule: removals first, 0 among them clears all.
  for (auto g : remove) {
    if (g == 0)
      m_groups.clear();
    else
      m_groups.erase(g);
  }
  for (auto g : add)
    if (g != 0) m_groups.insert(g);
  return true;
}

// ---------------------------------------------------------------- incoming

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
    if (room.players.back().actorNumber == j.actor()) {
      room.players.back().isLocal = true;
      room.players.back().userId = m_userId;
    }
  }
  std::sort(room.players.begin(), room.players.end(),
            [](const RoomPlayer& a, const RoomPlayer& b) { return a.actorNumber < b.actorNumber; });
  m_room = std::move(room);
  m_actor = j.actor();
  m_nextViewId = 1;
  m_nextStream = 0;
  m_streamPhaseMs = j.stream_phase_ms();
  UpdateMasterFlags();
  m_pendingOp = 0;
  SetState(ClientState::Joined);
  Log(LogLevel::Info,
      "joined room '" + m_room->name + "' as actor " + std::to_string(m_actor) + (j.created() ? " (created)" : ""));
  if (j.created()) m_listener.OnCreatedRoom();
  m_listener.OnJoinedRoom();
}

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

void RoomClient::HandleMessage(const roomproto::ServerMessage& msg) {
  using E = roomproto::ServerMessage;
  switch (msg.ev_case()) {
    case E::kWelcome: {
      m_userId = msg.welcome().user_id();
      m_serverTimeOffset = msg.welcome().server_time() - m_lastNow;
      m_haveServerTime = true;
      m_maxMessageSize = msg.welcome().max_message_size();
      if (msg.welcome().send_rate() > 0 && !m_sendRateSet) m_sendRate = int(msg.welcome().send_rate());
      SetState(ClientState::ConnectedToMaster);
      Log(LogLevel::Info, "connected to the room service as user '" + m_userId + "'");
      m_listener.OnConnectedToMaster();
      if (m_settings.autoJoinLobby && m_state == ClientState::ConnectedToMaster) JoinLobby();
      break;
    }
    case E::kRefused: {
      m_refusal = static_cast<DisconnectCause>(msg.refused().cause());
      Log(LogLevel::Error,
          std::string("refused by the room server (") + ToString(m_refusal) + "): " + msg.refused().message());
      if (m_refusal == DisconnectCause::InvalidAuthentication)
        m_listener.OnCustomAuthenticationFailed(msg.refused().message());
      break;
    }
    case E::kLobbyJoined:
      SetState(ClientState::JoinedLobby);
      m_listener.OnJoinedLobby();
      break;
    case E::kLobbyLeft:
      m_roomList.clear();
      if (m_state == ClientState::JoinedLobby) SetState(ClientState::ConnectedToMaster);
      m_listener.OnLeftLobby();
      break;
    case E::kRoomList: {
      const auto& rl = msg.room_list();
      if (rl.full()) m_roomList.clear();
      for (const auto& r : rl.rooms()) {
        auto it =
            std::find_if(m_roomList.begin(), m_roomList.end(), [&](const RoomInfo& x) { return x.name == r.name(); });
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
      if (rl.has_counts())
        m_counts = {int(rl.counts().players_on_server()), int(rl.counts().players_in_rooms()),
                    int(rl.counts().rooms())};
      if (rl.full())
        m_listener.OnReceivedRoomList();
      else
        m_listener.OnReceivedRoomListUpdate();
      break;
    }
    case E::kCounts:
      m_counts = {int(msg.counts().players_on_server()), int(msg.counts().players_in_rooms()),
                  int(msg.counts().rooms())};
      break;
    case E::kOpFailed: {
      const auto& f = msg.op_failed();
      const auto code = static_cast<ErrorCode>(f.code());
      if (m_state == ClientState::Joining) SetState(ClientState::ConnectedToMaster);
      m_pendingOp = 0;
      Log(LogLevel::Warning, "operation failed (" + std::string(ToString(code)) + "): " + f.message());
      if (f.op() == std::uint32_t(RoomOp::Create))
        m_listener.OnCreateRoomFailed(code, f.message());
      else if (f.op() == std::uint32_t(RoomOp::JoinRandom))
        m_listener.OnRandomJoinFailed(code, f.message());
      else
        m_listener.OnJoinRoomFailed(code, f.message());
      break;
    }
    case E::kJoined:
      HandleJoined(msg);
      break;
    case E::kLeftRoom:
      ResetRoom();
      SetState(ClientState::ConnectedToMaster);
      m_listener.OnLeftRoom();
      m_listener.OnConnectedToMaster();
      if (m_settings.autoJoinLobby && m_state == ClientState::ConnectedToMaster) JoinLobby();
      break;
    case E::kPlayerEntered: {
      if (!m_room) break;
      RoomPlayer p = PlayerFromProto(msg.player_entered().player());
      if (auto* existing = FindPlayerMutable(p.actorNumber))
        *existing = p;  // a rejoin
      else {
        m_room->players.push_back(p);
        std::sort(m_room->players.begin(), m_room->players.end(),
                  [](const RoomPlayer& a, const RoomPlayer& b) { return a.actorNumber < b.actorNumber; });
      }
      UpdateMasterFlags();
      if (auto* added = FindPlayerMutable(p.actorNumber)) m_listener.OnPlayerEntered(*added);
      break;
    }
    case E::kPlayerLeft: {
      if (!m_room) break;
      const int actor = msg.player_left().actor();
      auto it = std::find_if(m_room->players.begin(), m_room->players.end(),
                             [&](const RoomPlayer& p) { return p.actorNumber == actor; });
      if (it == m_room->players.end()) break;
      RoomPlayer gone = *it;
      if (msg.player_left().inactive())
        it->isInactive = true;
      else
        m_room->players.erase(it);
      gone.isInactive = msg.player_left().inactive();
      m_listener.OnPlayerLeft(gone);
      break;
    }
    case E::kMasterChanged: {
      if (!m_room) break;
      m_room->masterActor = msg.master_changed().master();
      UpdateMasterFlags();
      if (auto* p = FindPlayerMutable(m_room->masterActor)) m_listener.OnMasterClientSwitched(*p);
      break;
    }
    case E::kPropertiesChanged: {
      if (!m_room) break;
      const auto& pc = msg.properties_changed();
      Properties changed = PropertiesFromProto(pc.properties());
      if (pc.actor() == 0) {
        MergeProperties(m_room->customProperties, changed);
        m_listener.OnRoomPropertiesChanged(changed);
      } else if (auto* p = FindPlayerMutable(pc.actor())) {
        MergeProperties(p->customProperties, changed);
        m_listener.OnPlayerPropertiesChanged(*p, changed);
      }
      break;
    }
    case E::kFriendList: {
      std::vector<FriendInfo> list;
      for (const auto& f : msg.friend_list().friends())
        list.push_back({f.user_id(), f.online(), f.in_room(), f.room()});
      m_friends = list;
      m_listener.OnFriendListUpdated(*m_friends);
      break;
    }
    case E::kRpc: {
      if (!m_room) break;
      const auto& r = msg.rpc();
      ValueList args;
      args.reserve(r.args_size());
      for (const auto& a : r.args()) args.push_back(FromProto(a));
      m_listener.OnRemoteCall(r.method(), args, MessageInfo{r.sender(), r.server_time(), r.view_id()});
      break;
    }
    case E::kInstantiate: {
      if (!m_room) break;
      const auto& in = msg.instantiate();
      InstantiationRecord rec;
      rec.templateName = in.template_name();
      rec.position = {in.position().x(), in.position().y(), in.position().z()};
      rec.rotation =
          in.has_rotation() ? Quat{in.rotation().x(), in.rotation().y(), in.rotation().z(), in.rotation().w()} : Quat{};
      rec.group = std::uint8_t(in.group());
      rec.viewIds.assign(in.view_ids().begin(), in.view_ids().end());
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
      for (int id : rec.viewIds) m_viewOwners[id] = rec.sceneObject ? 0 : rec.creatorActor;
      m_listener.OnInstantiate(rec);
      break;
    }
    case E::kDestroyed: {
      if (!m_room) break;
      std::vector<int> ids(msg.destroyed().view_ids().begin(), msg.destroyed().view_ids().end());
      for (int id : ids) {
        m_viewOwners.erase(id);
        m_streamed.erase(id);
      }
      m_listener.OnDestroy(msg.destroyed().instantiation_id(), ids);
      break;
    }
    case E::kOwnershipRequest: {
      if (!m_room) break;
      if (auto* p = FindPlayerMutable(msg.ownership_request().requester()))
        m_listener.OnOwnershipRequest(msg.ownership_request().view_id(), *p);
      break;
    }
    case E::kOwnershipChanged: {
      if (!m_room) break;
      const auto& oc = msg.ownership_changed();
      m_viewOwners[oc.view_id()] = oc.owner();
      m_listener.OnOwnershipChanged(oc.view_id(), oc.owner(), oc.previous());
      break;
    }
    case E::kStream:
      if (m_room) HandleStream(msg.stream());
      break;
    case E::kStreamBatch:
      for (const auto& ev : msg.stream_batch().events())
        if (m_room) HandleStream(ev);
      break;
    case E::kPong: {
      const auto& p = msg.pong();
      m_rttMs = int(std::max<std::int64_t>(0, m_lastNow - p.client_time()));
      m_serverTimeOffset = p.server_time() + m_rttMs / 2 - m_lastNow;
      break;
    }
    case E::kNotice:
      Log(LogLevel::Warning, "room server: " + msg.notice().message());
      break;
    case E::EV_NOT_SET:
      break;
  }
}

}  // namespace roomnet
