#pragma once
// MachineNetProxy — the scene-wide bridge between the room service and the
// scene's machines. It lives on the object "Machine Net Proxy", next to an
// Fsm and a NetworkView, and is the NetworkSession's forward listener:
// - every room-service callback becomes a global machine event "NET / ...";
// - every frame it compares the connection state with the last one seen and
//   broadcasts "NET / STATE : ..." once per change;
// - its send operations carry a machine event to other players as the remote
//   calls "rpc" (event), "rpc_s" (event, text) and "rpc_d" (event, values) of
//   its NetworkView, and the receivers raise the event on all their machines.
// Everything runs on the main thread, inside the room client's Service().

#include <optional>
#include <string>
#include <vector>

#include "engine/core/value.h"
#include "engine/scene/behaviour.h"
#include "fsm/event.h"
#include "roomnet/network_view.h"
#include "roomnet/room_listener.h"

namespace fsm {
class Runtime;
struct Variable;
class VarList;
}  // namespace fsm
namespace roomnet {
class NetworkSession;
class RoomClient;
}  // namespace roomnet

namespace ferrox::session {

/// The scene object that carries the scene-wide bridge.
inline constexpr const char* kMachineNetProxyName = "Machine Net Proxy";

class MachineNetProxy : public engine::Cloneable<MachineNetProxy, engine::Behaviour>, public roomnet::RoomListener {
 public:
  bool debug = true;
  bool LogMessageInfo = false;
  roomnet::ConnectionState lastConnectionState = roomnet::ConnectionState::Disconnected;
  std::optional<roomnet::RoomPlayer> lastMessagePlayer;
  roomnet::DisconnectCause lastDisconnectCause = roomnet::DisconnectCause::None;

  // Process-wide: they outlive scenes and are overwritten by the next event of their kind.
  static inline std::string lastAuthenticationDebugMessage;
  static inline bool lastAuthenticationFailed = false;
  /// Values of the last "rpc_d" received by a scene-wide bridge.
  static inline engine::ParamArr lastrpc_d_data;

  MachineNetProxy() = default;
  MachineNetProxy(const MachineNetProxy& o);
  ~MachineNetProxy() override;

  /// Joins a session: becomes its forward listener and registers this object's
  /// view with it. Awake does it with the engine's RoomConnection when there is one.
  void Attach(roomnet::NetworkSession& session);
  roomnet::NetworkSession* session() const { return m_session; }
  /// Called by the session's owner before the session goes: its bridge lets go of it.
  static void SessionGone(roomnet::NetworkSession& session);
  roomnet::RoomClient* client() const;
  roomnet::NetworkView* view() const { return m_view.Get(); }

  // ---- send operations (false when nothing could be sent)
  bool SendEventToGroup(roomnet::TargetGroup group, const std::string& event);
  bool SendEventToPlayer(const roomnet::RoomPlayer& player, const std::string& event);
  /// SendEventToPlayer whose log line names the player as " to target:".
  bool SendEventToTarget(const roomnet::RoomPlayer& player, const std::string& event);
  bool SendEventWithStringToGroup(roomnet::TargetGroup group, const std::string& event, const std::string& text);
  bool SendEventWithStringToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                                   const std::string& text);
  bool SendEventWithDataToGroup(roomnet::TargetGroup group, const std::string& event,
                                const std::vector<fsm::Variable*>& data);
  bool SendEventWithDataToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                                 const std::vector<fsm::Variable*>& data);
  /// SendEventWithDataToPlayer with its own line, always written through DebugTool.Log.
  bool SendDataToPlayer(const roomnet::RoomPlayer& player, const std::string& event,
                        const std::vector<fsm::Variable*>& data);

  /// Sends `event` to each machine live now, one by one, in list order;
  /// machines started meanwhile are not reached.
  void BroadCastToAll(const std::string& event);
  /// The spawn pre-check: false for no object; an object without a
  /// MachineNetObjectProxy is logged and still passes.
  static bool ValidatePreFlightCheck(engine::GameObject* object);
  /// Replaces the machines observed by the object's views with synchronisation views.
  static void SanitizeObject(engine::GameObject& object);

  /// The runtime this bridge's events go to: its own machine's, else the process's.
  fsm::Runtime& runtime() const;

  // ---- engine
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "MachineNetProxy"; }

  // ---- room-service callbacks
  void OnConnectedToService() override;
  void OnConnectedToMaster() override;
  void OnDisconnected(roomnet::DisconnectCause cause) override;
  void OnConnectionFail(roomnet::DisconnectCause cause) override;
  void OnFailedToConnect(roomnet::DisconnectCause cause) override;
  void OnCustomAuthenticationFailed(const std::string& message) override;
  void OnMaxUsersReached() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnReceivedRoomList() override;
  void OnReceivedRoomListUpdate() override;
  void OnCreatedRoom() override;
  void OnCreateRoomFailed(roomnet::ErrorCode code, const std::string& message) override;
  void OnJoinRoomFailed(roomnet::ErrorCode code, const std::string& message) override;
  void OnRandomJoinFailed(roomnet::ErrorCode code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnPlayerEntered(const roomnet::RoomPlayer& player) override;
  void OnPlayerLeft(const roomnet::RoomPlayer& player) override;
  void OnMasterClientSwitched(const roomnet::RoomPlayer& player) override;
  void OnRoomPropertiesChanged(const roomnet::Properties& changed) override;
  /// `player` is the first element of the change; one that names no player
  /// of the room (actor 0) clears lastMessagePlayer.
  void OnPlayerPropertiesChanged(const roomnet::RoomPlayer& player, const roomnet::Properties& changed) override;
  void OnFriendListUpdated(const std::vector<roomnet::FriendInfo>& friends) override;
  void OnOwnershipRequest(int viewId, const roomnet::RoomPlayer& requester) override;

 private:
  void Debug(const std::string& line) const;
  void Raise(const std::string& line, const char* event);
  void WatchConnectionState();
  void Detach();
  void StartupCheck() const;
  void SetSender(const roomnet::MessageInfo& info);
  bool Call(const char* method, std::optional<roomnet::TargetGroup> group, int actor, const engine::ParamArr& args);
  template <class B>
  friend void RegisterBridgeCalls(roomnet::NetworkView&, B&);
  void OnRpc(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  void OnRpcS(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  void OnRpcD(const engine::ParamArr& args, const roomnet::MessageInfo& info);

  roomnet::NetworkSession* m_session = nullptr;
  engine::ComponentHandle<roomnet::NetworkView> m_view;
};

/// Registers "rpc", "rpc_s" and "rpc_d" of `view` to a bridge's OnRpc, OnRpcS
/// and OnRpcD; the view may outlive the bridge, so each call looks it up again.
template <class Bridge>
void RegisterBridgeCalls(roomnet::NetworkView& view, Bridge& bridge) {
  engine::ComponentHandle<Bridge> self(&bridge);
  view.RegisterRpc("rpc", [self](const engine::ParamArr& a, const roomnet::MessageInfo& i) {
    if (auto* p = self.Get()) p->OnRpc(a, i);
  });
  view.RegisterRpc("rpc_s", [self](const engine::ParamArr& a, const roomnet::MessageInfo& i) {
    if (auto* p = self.Get()) p->OnRpcS(a, i);
  });
  view.RegisterRpc("rpc_d", [self](const engine::ParamArr& a, const roomnet::MessageInfo& i) {
    if (auto* p = self.Get()) p->OnRpcD(a, i);
  });
}

/// The values of `vars` now, in order (a missing variable gives none).
engine::ParamArr ValuesOf(const std::vector<fsm::Variable*>& vars);
/// The variables a VarList names now (unresolved ones as null).
std::vector<fsm::Variable*> VariablesOf(const fsm::VarList& list);
/// The sender of a call as the room knows it, or null.
const roomnet::RoomPlayer* SenderOf(const roomnet::RoomClient* client, const roomnet::MessageInfo& info);
/// A remote call's leading text argument; false (logged) when the caller sent another shape.
bool ReadText(const engine::ParamArr& args, std::size_t index, const char* call, std::string& out);

}  // namespace ferrox::session
