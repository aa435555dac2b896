/*
 * Links a room session to the state machines of a scene. Once Attach has made the bridge the
 * session's forward, room callbacks become "NET / ..." broadcasts, and Update polls the connection
 * state and reports changes likewise. Sends go through Call on the bridge's own NetworkView;
 * received calls are handled by OnRpc, OnRpcS and OnRpcD. Handlers that keep a player, a cause or
 * values store them before raising the event, so that machines can read them while reacting. The
 * Forwards map records which bridge serves which session, and attaching, detaching and the end of
 * a session must keep it in step.
 */
#include "client/session/machine_net_proxy.h"

#include <unordered_map>

#include "client/core/debug_tool.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/machine_net_sync_view.h"
#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "fsm/param.h"
#include "fsm/runtime.h"
#include "fsm/value_convert.h"
#include "roomnet/network_session.h"

namespace ferrox::session {
namespace {

// The bridge each session forwards to, so that a bridge going away does not
// unhook a newer scene's bridge.
std::unordered_map<roomnet::NetworkSession*, MachineNetProxy*>& Forwards() {
  // The keys are plain pointers, so an entry must be gone before its session is destroyed; Detach
  // and SessionGone remove them.
  static std::unordered_map<roomnet::NetworkSession*, MachineNetProxy*> map;
  return map;
}

}  // namespace

// A null variable becomes an empty value instead of being skipped, so positions hold: {3, null, 7}
// arrives as three values with the middle one empty.
engine::ParamArr ValuesOf(const std::vector<fsm::Variable*>& vars) {
  engine::ParamArr out;
  out.reserve(vars.size());
  for (const fsm::Variable* v : vars) out.push_back(v ? fsm::ToValue(v->value) : engine::Value());
  return out;
}

// References that find no variable stay in the result as null, keeping it in step with the list
// entry by entry. ValuesOf accepts such nulls.
std::vector<fsm::Variable*> VariablesOf(const fsm::VarList& list) {
  std::vector<fsm::Variable*> out;
  out.reserve(list.Size());
  for (const fsm::VarRef& r : list.Refs()) out.push_back(r.Get());
  return out;
}

// Null means the sender is unknown: no client, not in a room, actor number 0, or no such player in
// the room. Callers have to test for it.
const roomnet::RoomPlayer* SenderOf(const roomnet::RoomClient* client, const roomnet::MessageInfo& info) {
  if (!client || !client->room() || info.senderActor == 0) return nullptr;
  return client->room()->FindPlayer(info.senderActor);
}

// Checks the type before reading, so a malformed remote call is dropped with a warning and `out`
// stays untouched. The message counts from one: index 0 is reported as argument 1.
bool ReadText(const engine::ParamArr& args, std::size_t index, const char* call, std::string& out) {
  if (index >= args.size() || args[index].type() != engine::ValueType::String) {
    NetWarning(std::string("remote call \"") + call + "\" ignored: argument " + std::to_string(index + 1) +
               " should be a text");
    return false;
  }
  out = args[index].AsString();
  return true;
}

// Copies the settings but not the session link, since a session forwards to one bridge at a time.
// A clone gets its own link through Awake or Attach.
MachineNetProxy::MachineNetProxy(const MachineNetProxy& o)
    : engine::Cloneable<MachineNetProxy, engine::Behaviour>(o),
      roomnet::RoomListener(o),
      debug(o.debug),
      LogMessageInfo(o.LogMessageInfo) {}

// Covers a bridge that is deleted without OnDestroy. After OnDestroy the session pointer is
// already null and Detach has nothing left to do.
MachineNetProxy::~MachineNetProxy() { Detach(); }

roomnet::RoomClient* MachineNetProxy::client() const { return m_session ? m_session->client() : nullptr; }

// Prefers the runtime of the machine on the bridge's own object, so events reach the machines that
// run alongside it. The shared instance is the fallback when the component is not attached or has
// no machine beside it.
fsm::Runtime& MachineNetProxy::runtime() const {
  if (attached())
    if (auto* f = GetComponent<fsm::Fsm>()) return f->machine().GetRuntime();
  return fsm::Runtime::Instance();
}

void MachineNetProxy::Debug(const std::string& line) const {
  if (debug) NetDebug(line);
}

// For callbacks with nothing to store. Those that keep a player or a cause log, store and
// broadcast in separate steps.
void MachineNetProxy::Raise(const std::string& line, const char* event) {
  Debug(line);
  runtime().Broadcast(event);
}

// ---------------------------------------------------------------- lifecycle

void MachineNetProxy::Awake() {
  m_view = engine::ComponentHandle<roomnet::NetworkView>(GetComponent<roomnet::NetworkView>());
  if (roomnet::NetworkView* v = m_view.Get()) RegisterBridgeCalls(*v, *this);
  // Skipped when Attach was already called with a session, so that an explicit choice is not
  // replaced by the engine's connection.
  if (!m_session)
    if (RoomConnection* c = RoomConnection::For(engine())) Attach(c->session());
}

// Makes this bridge the session's only forward. It first lets go of a different session, then
// takes the map entry over from any earlier bridge. Calling it again with the same session is
// harmless to the map, as the entry already names this bridge.
void MachineNetProxy::Attach(roomnet::NetworkSession& session) {
  if (m_session && m_session != &session) Detach();
  m_session = &session;
  // Indexing creates a null entry for a session not seen before, hence the null test below. Being
  // a reference, `current` also writes the new owner back into the map.
  MachineNetProxy*& current = Forwards()[&session];
  if (current && current != this) current->m_session = nullptr;  // superseded by this scene's bridge
  current = this;
  session.SetForward(this);
  // Attach may run before Awake, when the handle is still empty.
  if (!m_view.Get()) m_view = engine::ComponentHandle<roomnet::NetworkView>(GetComponent<roomnet::NetworkView>());
  // A view with id 0 has no identity to register under, and one already in this session is not
  // registered twice.
  if (roomnet::NetworkView* v = m_view.Get(); v && v->viewId() != 0 && v->session() != &session)
    session.RegisterView(*v);
}

// The view stays registered: it leaves the session itself when it goes, and
// its call handlers see that the bridge is gone.
void MachineNetProxy::Detach() {
  if (m_session) {
    auto it = Forwards().find(m_session);
    // The forward is cleared only while the map still names this bridge. If bridge B has taken the
    // session over from A, a later Detach of A must leave B's link alone.
    if (it != Forwards().end() && it->second == this) {
      m_session->SetForward(nullptr);
      Forwards().erase(it);
    }
  }
  m_session = nullptr;
}

void MachineNetProxy::OnDestroy() { Detach(); }

// Called for a session that is ending. Clearing the bridge's pointer makes client() return null
// from then on, and dropping the entry keeps a later session at the same address from finding the
// old bridge.
void MachineNetProxy::SessionGone(roomnet::NetworkSession& session) {
  auto it = Forwards().find(&session);
  if (it == Forwards().end()) return;
  it->second->m_session = nullptr;
  Forwards().erase(it);
}

void MachineNetProxy::Start() {
  StartupCheck();
  // The room's objects that came before this scene could take them (every Awake, pools included, is done).
  if (m_session) m_session->ShowMissingObjects();
}

void MachineNetProxy::Update() { WatchConnectionState(); }

// Only reports and changes nothing. A machine passes when it has no counted sync variable or when
// its object or a parent carries a MachineNetObjectProxy.
void MachineNetProxy::StartupCheck() const {
  for (fsm::Fsm* f : scene().FindObjectsOfType<fsm::Fsm>()) {
    if (!HasCountedSyncVariable(f->machine())) continue;
    if (f->gameObject().GetComponentInParent<MachineNetObjectProxy>()) continue;
    NetError("Machine net proxy: the machine \"" + f->FsmName() + "\" on \"" + f->gameObject().Path() +
             "\" holds variables meant to be synchronised, but its object has no MachineNetObjectProxy");
  }
}

void MachineNetProxy::WatchConnectionState() {
  // Without a session or client the state counts as disconnected, so losing the session also shows
  // up as a change.
  const roomnet::ConnectionState now = client() ? client()->connectionState() : roomnet::ConnectionState::Disconnected;
  // Polling sees just the state at each update: going from connecting to connected between two
  // updates raises the connected event alone.
  if (now == lastConnectionState) return;
  Debug(std::string("Machine net proxy:connection state ") + roomnet::ToString(lastConnectionState) + " -> " +
        roomnet::ToString(now));
  // Set before the broadcast, so handlers reading the field see the new state and the next update
  // does not raise the event again.
  lastConnectionState = now;
  // Stays null for a state without a case below; the change is then logged and remembered but
  // raises no event.
  const char* event = nullptr;
  switch (now) {
    case roomnet::ConnectionState::Disconnected:
      event = "NET / STATE : DISCONNECTED";
      break;
    case roomnet::ConnectionState::Connecting:
      event = "NET / STATE : CONNECTING";
      break;
    case roomnet::ConnectionState::Connected:
      event = "NET / STATE : CONNECTED";
      break;
    case roomnet::ConnectionState::Disconnecting:
      event = "NET / STATE : DISCONNECTING";
      break;
    case roomnet::ConnectionState::InitializingApplication:
      event = "NET / STATE : INITIALIZING APPLICATION";
      break;
  }
  if (event) runtime().Broadcast(event);
}

// ---------------------------------------------------------------- callbacks

void MachineNetProxy::OnConnectedToService() {
  Raise("Machine net proxy:OnConnectedToService", "NET / CONNECTED TO SERVICE");
}
void MachineNetProxy::OnConnectedToMaster() {
  Raise("Machine net proxy:OnConnectedToMaster", "NET / CONNECTED TO MASTER");
}
// The cause is dropped here, whereas OnConnectionFail and OnFailedToConnect store theirs in
// lastDisconnectCause.
void MachineNetProxy::OnDisconnected(roomnet::DisconnectCause) {
  Raise("Machine net proxy:OnDisconnectedFromService", "NET / DISCONNECTED FROM SERVICE");
}
void MachineNetProxy::OnConnectionFail(roomnet::DisconnectCause cause) {
  Debug(std::string("Machine net proxy:OnConnectionFail ") + roomnet::ToString(cause));
  lastDisconnectCause = cause;
  runtime().Broadcast("NET / CONNECTION FAIL");
}
void MachineNetProxy::OnFailedToConnect(roomnet::DisconnectCause cause) {
  Debug(std::string("Machine net proxy:OnFailedToConnectToService ") + roomnet::ToString(cause));
  lastDisconnectCause = cause;
  runtime().Broadcast("NET / FAILED TO CONNECT TO SERVICE");
}
void MachineNetProxy::OnCustomAuthenticationFailed(const std::string& message) {
  Debug("Machine net proxy: OnCustomAuthenticationFailed: " + message);
  // Message and flag are set ahead of the broadcast, so a machine handling the event can read why
  // it failed.
  lastAuthenticationDebugMessage = message;
  lastAuthenticationFailed = true;
  runtime().Broadcast("NET / CUSTOM AUTHENTICATION FAILED");
}
void MachineNetProxy::OnMaxUsersReached() { Raise("Machine net proxy:OnMaxCcuReached", "NET / MAX CCU REACHED"); }
void MachineNetProxy::OnJoinedLobby() { Raise("Machine net proxy:OnJoinedLobby", "NET / JOINED LOBBY"); }
void MachineNetProxy::OnLeftLobby() { Raise("Machine net proxy:OnLeftLobby", "NET / LEFT LOBBY"); }
void MachineNetProxy::OnReceivedRoomList() {
  Raise("Machine net proxy:OnReceivedRoomList", "NET / RECEIVED ROOM LIST");
}
void MachineNetProxy::OnReceivedRoomListUpdate() {
  Raise("Machine net proxy:OnReceivedRoomListUpdate", "NET / RECEIVED ROOM LIST UPDATE");
}
void MachineNetProxy::OnCreatedRoom() { Raise("Machine net proxy:OnCreatedRoom: ", "NET / CREATED ROOM"); }
// Code and message are not passed on; machines learn only that creating the room failed. The two
// join failures below work the same way.
void MachineNetProxy::OnCreateRoomFailed(roomnet::ErrorCode, const std::string&) {
  Raise("Machine net proxy:OnCreateRoomFailed", "NET / CREATE ROOM FAILED");
}
void MachineNetProxy::OnJoinRoomFailed(roomnet::ErrorCode, const std::string&) {
  Raise("Machine net proxy:OnJoinRoomFailed", "NET / JOIN ROOM FAILED");
}
void MachineNetProxy::OnRandomJoinFailed(roomnet::ErrorCode, const std::string&) {
  Raise("Machine net proxy:OnRandomJoinFailed", "NET / RANDOM JOIN FAILED");
}

void MachineNetProxy::OnJoinedRoom() {
  Debug("Machine net proxy:OnJoinedRoom: " +
        engine::Value(static_cast<float>(engine().time().timeSinceLevelLoad)).ToString());
  // Hands the event straight to each live machine with empty event data, where the other callbacks
  // use the runtime's Broadcast.
  BroadCastToAll("NET / JOINED ROOM");
  NetDebug("post NET / JOINED ROOM broadcasting");
}

void MachineNetProxy::OnLeftRoom() { Raise("Machine net proxy:OnLeftRoom (local)", "NET / LEFT ROOM"); }

void MachineNetProxy::OnPlayerEntered(const roomnet::RoomPlayer& player) {
  Debug("Machine net proxy: OnRoomPlayerConnected: " + player.ToString());
  lastMessagePlayer = player;
  runtime().Broadcast("NET / PLAYER CONNECTED");
}
void MachineNetProxy::OnPlayerLeft(const roomnet::RoomPlayer& player) {
  Debug("Machine net proxy:OnPlayerDisconneced: " + player.ToString());
  // Kept as a copy, so machines can still read who left once the room has dropped the player.
  lastMessagePlayer = player;
  runtime().Broadcast("NET / PLAYER DISCONNECTED");
}
void MachineNetProxy::OnMasterClientSwitched(const roomnet::RoomPlayer& player) {
  Debug("Machine net proxy:OnMasterClientSwitched: " + player.ToString());
  lastMessagePlayer = player;
  runtime().Broadcast("NET / MASTER CLIENT SWITCHED");
}
void MachineNetProxy::OnRoomPropertiesChanged(const roomnet::Properties&) {
  Raise("Machine net proxy:OnCustomRoomPropertiesChanged", "NET / CUSTOM ROOM PROPERTIES CHANGED");
}
void MachineNetProxy::OnPlayerPropertiesChanged(const roomnet::RoomPlayer& player, const roomnet::Properties&) {
  // Actor numbers of real players start at 1. For 0 or less the stored player is cleared, so
  // handlers don't take an earlier player for the one that changed.
  const bool isPlayer = player.actorNumber > 0;
  Debug("Machine net proxy:OnPlayerPropertiesChanged:" + PlayerText(isPlayer ? &player : nullptr));
  if (isPlayer)
    lastMessagePlayer = player;
  else
    lastMessagePlayer.reset();
  runtime().Broadcast("NET / PLAYER PROPERTIES CHANGED");
}
void MachineNetProxy::OnFriendListUpdated(const std::vector<roomnet::FriendInfo>&) {
  Raise("Machine net proxy:OnUpdatedFriendList ", "NET / FRIEND LIST UPDATED");
}

// The view is looked up just to put a name in the debug line. The transfer itself uses the id, so
// it is requested even when the session does not know the view.
void MachineNetProxy::OnOwnershipRequest(int viewId, const roomnet::RoomPlayer& requester) {
  std::string view = std::to_string(viewId);
  if (m_session)
    if (roomnet::NetworkView* v = m_session->FindView(viewId)) view = v->gameObject().name() + " (view " + view + ")";
  Debug("OnOwnershipRequest(): Player " + requester.ToString() + " requests ownership of: " + view + ".");
  if (roomnet::RoomClient* c = client()) c->TransferOwnership(viewId, requester.actorNumber);
}

void MachineNetProxy::BroadCastToAll(const std::string& event) {
  // The name is turned into an id once, before the walk, rather than for each machine.
  const fsm::EventId id = fsm::InternEvent(event);
  // ForEachLive walks the list as it is now: machines started by a handler are not reached.
  runtime().ForEachLive([id](fsm::Machine& m) { m.Receive(id, fsm::EventData{}); });
}

// Only a null object gives false. A missing MachineNetObjectProxy is logged as an error and the
// result is still true.
bool MachineNetProxy::ValidatePreFlightCheck(engine::GameObject* object) {
  if (!object) return false;
  if (!object->GetComponent<MachineNetObjectProxy>())
    NetError("Machine net proxy: \"" + object->name() +
             "\" is spawned through the room service and needs a MachineNetObjectProxy");
  return true;
}

// The namespace is needed: a plain SanitizeObject would name this method and call itself without
// end.
void MachineNetProxy::SanitizeObject(engine::GameObject& object) { session::SanitizeObject(object); }

// ---------------------------------------------------------------- remote calls

bool MachineNetProxy::Call(const char* method, std::optional<roomnet::TargetGroup> group, int actor,
                           const engine::ParamArr& args) {
  // Read through the handle at each send, because the view can go away before the bridge does.
  roomnet::NetworkView* v = m_view.Get();
  if (!v) {
    NetError(std::string("Machine net proxy: cannot send \"") + method + "\": \"" + gameObject().name() +
             "\" has no NetworkView");
    return false;
  }
  // With a group the actor number is ignored, which is why group senders pass 0; without one the
  // call goes to that single actor.
  return group ? v->Rpc(method, *group, args) : v->RpcTo(method, actor, args);
}

bool MachineNetProxy::SendEventToGroup(roomnet::TargetGroup group, const std::string& event) {
  if (LogMessageInfo) NetDebug("RPC to send global Fsm Event:" + event + " to target:" + TargetName(group));
  return Call("rpc", group, 0, {engine::Value(event)});
}

bool MachineNetProxy::SendEventToPlayer(const roomnet::RoomPlayer& player, const std::string& event) {
  if (LogMessageInfo) NetDebug("RPC to send global Fsm Event:" + event + " to player:" + player.ToString());
  return Call("rpc", std::nullopt, player.actorNumber, {engine::Value(event)});
}

// Sends the same call as SendEventToPlayer; only the wording of the log line differs.
bool MachineNetProxy::SendEventToTarget(const roomnet::RoomPlayer& player, const std::string& event) {
  if (LogMessageInfo) NetDebug("RPC to send global Fsm Event:" + event + " to target:" + player.ToString());
  return Call("rpc", std::nullopt, player.actorNumber, {engine::Value(event)});
}

bool MachineNetProxy::SendEventWithStringToGroup(roomnet::TargetGroup group, const std::string& event,
                                                 const std::string& text) {
  if (LogMessageInfo)
    NetDebug("RPC to send string:" + text + "  with global Fsm Event:" + event + " to target:" + TargetName(group));
  // The order matters: OnRpcS reads the event from the first argument and the text from the
  // second.
  return Call("rpc_s", group, 0, {engine::Value(event), engine::Value(text)});
}

bool MachineNetProxy::SendEventWithStringToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                                                  const std::string& text) {
  if (LogMessageInfo)
    NetDebug("RPC to send string:" + text + " with global Fsm Event:" + event + " to player:" + player.ToString());
  return Call("rpc_s", std::nullopt, player.actorNumber, {engine::Value(event), engine::Value(text)});
}

bool MachineNetProxy::SendEventWithDataToGroup(roomnet::TargetGroup group, const std::string& event,
                                               const std::vector<fsm::Variable*>& data) {
  if (LogMessageInfo)
    NetDebug("RPC to send " + std::to_string(data.size()) + " data with global Fsm Event:" + event +
             " to self, with network target:" + TargetName(group));
  // All values go into one array argument, so the call has two arguments however many variables
  // there are. OnRpcD unpacks them from the second.
  return Call("rpc_d", group, 0, {engine::Value(event), engine::Value(ValuesOf(data))});
}

bool MachineNetProxy::SendEventWithDataToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                                                const std::vector<fsm::Variable*>& data) {
  if (LogMessageInfo)
    NetDebug("RPC to send " + std::to_string(data.size()) + " data with global Fsm Event:" + event +
             " to self, with network target:" + player.ToString());
  return Call("rpc_d", std::nullopt, player.actorNumber, {engine::Value(event), engine::Value(ValuesOf(data))});
}

// Same remote call as SendEventWithDataToPlayer, but it logs through DebugTool and does not
// consult LogMessageInfo.
bool MachineNetProxy::SendDataToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                                       const std::vector<fsm::Variable*>& data) {
  DebugTool::Log("RPC to send " + std::to_string(data.size()) + " data with global Fsm Event:" + event +
                 " to self, with network target:" + player.ToString());
  return Call("rpc_d", std::nullopt, player.actorNumber, {engine::Value(event), engine::Value(ValuesOf(data))});
}

// Clears the stored player when the sender is unknown, so a handler never credits the call to the
// sender of the one before.
void MachineNetProxy::SetSender(const roomnet::MessageInfo& info) {
  if (const roomnet::RoomPlayer* p = SenderOf(client(), info))
    lastMessagePlayer = *p;
  else
    lastMessagePlayer.reset();
}

void MachineNetProxy::OnRpc(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event;
  if (!ReadText(args, 0, "rpc", event)) return;
  // Comes after the argument check, so a rejected call leaves the stored player as it was, and
  // before the broadcast, so handlers can read it.
  SetSender(info);
  if (LogMessageInfo) NetDebug(PlayerText(lastMessagePlayer ? &*lastMessagePlayer : nullptr));
  runtime().Broadcast(event);
}

void MachineNetProxy::OnRpcS(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event, text;
  if (!ReadText(args, 0, "rpc_s", event) || !ReadText(args, 1, "rpc_s", text)) return;
  SetSender(info);
  if (LogMessageInfo)
    NetDebug((lastMessagePlayer ? lastMessagePlayer->nickname : std::string()) + " sent RPC string:" + text +
             " from Fsm Event:" + event);
  // The text has to be set before the broadcast, which is the event it is meant to accompany.
  runtime().SetNextEventData(fsm::EventData{text, {}, {}});
  runtime().Broadcast(event);
}

void MachineNetProxy::OnRpcD(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event;
  if (!ReadText(args, 0, "rpc_d", event)) return;
  // Replaces the values of the previous call even when none were sent: with just an event name the
  // array becomes empty. Set before the broadcast because the event itself carries no values.
  lastrpc_d_data = args.size() > 1 ? args[1].AsArray() : engine::ParamArr{};
  SetSender(info);
  if (LogMessageInfo)
    NetDebug((lastMessagePlayer ? lastMessagePlayer->nickname : std::string()) +
             " sent RPC data len:" + std::to_string(lastrpc_d_data.size()) + " from Fsm Event:" + event);
  runtime().Broadcast(event);
}

}  // namespace ferrox::session
