// RoomClient: the operations it sends to the server.
#include <algorithm>

#include "room/room.pb.h"
#include "roomnet/room_client.h"

namespace roomnet {
namespace {

// Builds and sends the client's requests. A typical operation checks the state with RequireState,
// fills one submessage of a ClientMessage and returns what Send reports, so true does not mean
// that the server agreed; the outcome comes later through the message handlers and their
// callbacks. The methods that enter a room share SendJoin, which records the pending operation.
// View ids come from AllocateViewId or AllocateSceneViewId and are needed before Instantiate,
// which records their owners in m_viewOwners.
void OptionsToProto(const RoomOptions& o, roomproto::RoomOptions* out) {
  out->set_max_players(o.maxPlayers);
  out->set_is_visible(o.isVisible);
  out->set_is_open(o.isOpen);
  // These options are written only if present, so a value the caller never chose stays unset in
  // the message, while an explicit 0 or false still reaches its setter.
  if (o.publishUserId) out->set_publish_user_id(*o.publishUserId);
  if (o.playerTtlMs) out->set_player_ttl_ms(*o.playerTtlMs);
  if (o.emptyRoomTtlMs) out->set_empty_room_ttl_ms(*o.emptyRoomTtlMs);
  if (o.cleanupCacheOnLeave) out->set_cleanup_cache_on_leave(*o.cleanupCacheOnLeave);
  PropertiesToProto(o.customProperties, out->mutable_custom_properties());
  for (const auto& n : o.lobbyProperties) out->add_lobby_properties(n);
  for (const auto& n : o.plugins) out->add_plugins(n);
}

}  // namespace

bool RoomClient::JoinLobby() {
  if (!RequireState(m_state == ClientState::ConnectedToMaster, "JoinLobby")) return false;
  roomproto::ClientMessage m;
  // Calling the mutable accessor is enough to mark the empty submessage as present, which tells
  // the server which request this is.
  m.mutable_join_lobby();
  SetState(ClientState::JoiningLobby);
  return Send(m);
}

// The state is not changed here; HandleLobbyLeft does that when the server confirms.
bool RoomClient::LeaveLobby() {
  if (!RequireState(m_state == ClientState::JoinedLobby, "LeaveLobby")) return false;
  roomproto::ClientMessage m;
  m.mutable_leave_lobby();
  return Send(m);
}

// Common end of the calls that enter a room. The state is checked here, after the caller has built
// its message, which is simply discarded on a refusal. The pending fields and Joining are set
// before Send, so they are in place when a reply is handled; HandleJoined and HandleOpFailed clear
// m_pendingOp.
bool RoomClient::SendJoin(const char* op, RoomOp pending, bool mayCreate, const roomproto::ClientMessage& m) {
  if (!RequireState(m_state == ClientState::ConnectedToMaster || m_state == ClientState::JoinedLobby, op)) return false;
  m_pendingOp = int(pending);
  m_pendingCreate = mayCreate;
  SetState(ClientState::Joining);
  return Send(m);
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options,
                            const std::vector<std::string>& expectedUsers) {
  roomproto::ClientMessage m;
  auto* c = m.mutable_create_room();
  c->set_name(name);
  OptionsToProto(options, c->mutable_options());
  for (const auto& u : expectedUsers) c->add_expected_users(u);
  return SendJoin("CreateRoom", RoomOp::Create, true, m);
}

bool RoomClient::JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) {
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  return SendJoin("JoinRoom", RoomOp::Join, false, m);
}

bool RoomClient::RejoinRoom(const std::string& name) {
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  j->set_rejoin(true);
  return SendJoin("RejoinRoom", RoomOp::Join, false, m);
}

// Goes out as a join that may create, so m_pendingOp is Join while m_pendingCreate is true.
bool RoomClient::JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                                  const std::vector<std::string>& expectedUsers) {
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_room();
  j->set_name(name);
  j->set_create_if_missing(true);
  OptionsToProto(options, j->mutable_options());
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  return SendJoin("JoinOrCreateRoom", RoomOp::Join, true, m);
}

bool RoomClient::JoinRandomRoom(const Properties& expectedProperties, std::uint8_t expectedMaxPlayers,
                                MatchmakingMode mode, const std::string& lobby, const std::string& sqlFilter,
                                const std::vector<std::string>& expectedUsers) {
  roomproto::ClientMessage m;
  auto* j = m.mutable_join_random();
  PropertiesToProto(expectedProperties, j->mutable_expected_properties());
  j->set_expected_max_players(expectedMaxPlayers);
  j->set_matchmaking_mode(std::uint32_t(mode));
  j->set_lobby(lobby);
  j->set_sql_filter(sqlFilter);
  for (const auto& u : expectedUsers) j->add_expected_users(u);
  return SendJoin("JoinRandomRoom", RoomOp::JoinRandom, false, m);
}

// Does not clear the room itself: HandleLeftRoom does so when the server confirms, and room
// messages that arrive before that are still dispatched.
bool RoomClient::LeaveRoom(bool willComeBack) {
  if (!RequireState(inRoom(), "LeaveRoom")) return false;
  roomproto::ClientMessage m;
  m.mutable_leave_room()->set_will_come_back(willComeBack);
  SetState(ClientState::Leaving);
  return Send(m);
}

// Leaves the actor unset, which protobuf reads as 0, the number HandlePropertiesChanged takes for
// the room. The cached properties are not touched here; they change when that message arrives.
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

bool RoomClient::SetPlayerProperties(int actor, const Properties& props) {
  if (!RequireState(inRoom(), "SetPlayerProperties")) return false;
  roomproto::ClientMessage m;
  m.mutable_set_properties()->set_actor(actor);
  PropertiesToProto(props, m.mutable_set_properties()->mutable_properties());
  return Send(m);
}

bool RoomClient::FindFriends(const std::vector<std::string>& userIds) {
  if (!RequireState(isConnectedAndReady(), "FindFriends")) return false;
  roomproto::ClientMessage m;
  for (const auto& u : userIds) m.mutable_find_friends()->add_user_ids(u);
  return Send(m);
}

// Each actor has its own block of ids: if kMaxViewIds were 1000, actor 3 would get 3001 to 3999.
// The counter moves on with each call, so two calls give different ids even before either is used.
// Ids in m_viewOwners are skipped because HandleJoined restarts the counter at 1. Returns 0
// outside a room or when the block is used up.
int RoomClient::AllocateViewId() {
  if (!inRoom()) return 0;
  while (m_nextViewId < kMaxViewIds) {
    int id = m_actor * kMaxViewIds + m_nextViewId++;
    if (!m_viewOwners.count(id)) return id;
  }
  Log(LogLevel::Error, "no view ids left for this player (" + std::to_string(kMaxViewIds - 1) + " in use)");
  return 0;
}

// Scene ids stay below kMaxViewIds, in the block the formula of AllocateViewId would give to actor
// 0, and so apart from player ids. Known ids are skipped, as an earlier master client may have
// handed them out. Returns 0 if this client is not the master or no id is left.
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

// Announces an object and returns the record for the caller to use; OnInstantiate is not called
// here. The result is empty outside a room, without view ids or if Send fails.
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
  // data has been moved from after this line, so the code below reads rec.data.
  rec.data = std::move(data);
  rec.serverTimeMs = serverTimeMs();
  // The first view id doubles as the object's id: view ids 3001 and 3002 give 3001.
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
  // Owners are recorded only after a successful send, by the same rule as in HandleInstantiate.
  for (int id : viewIds) m_viewOwners[id] = sceneObject ? 0 : m_actor;
  return rec;
}

// The view's entry in m_viewOwners is not removed here but in HandleDestroyed, when the server
// announces the removal.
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

// The recorded owner is not changed here; HandleOwnershipChanged does that when the server
// announces the new one.
bool RoomClient::TransferOwnership(int viewId, int newOwner) {
  if (!RequireState(inRoom(), "TransferOwnership")) return false;
  roomproto::ClientMessage m;
  m.mutable_transfer_ownership()->set_view_id(viewId);
  m.mutable_transfer_ownership()->set_new_owner(newOwner);
  return Send(m);
}

// m_groups changes only after a successful send, so a failed one leaves it as it was. With groups
// 1 and 2, removing 0 and adding 3 and 0 leaves just 3, since a 0 among the additions is skipped.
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

}  // namespace roomnet
