// NetworkSession — joins a RoomClient to the engine's scene: routes remote
// calls and streams to NetworkViews, spawns networked objects by template name
// or from a template object, and removes them again. Install it as the room
// client's listener; it forwards every callback to an optional game listener.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/runtime/engine.h"
#include "roomnet/network_view.h"
#include "roomnet/room_client.h"
#include "roomnet/room_listener.h"

namespace roomnet {

class NetworkSession : public RoomListener {
 public:
  /// Result of a remote-spawn handler: handled = it produced (or refused) the object itself.
  struct SpawnResult {
    bool handled = false;
    engine::GameObject* object = nullptr;
  };
  using RemoteSpawnHandler = std::function<SpawnResult(const InstantiationRecord&, engine::GameObject* tmpl)>;
  /// Returns true when it kept the object (a pool took it back); else it is destroyed.
  using RemoveHandler = std::function<bool(engine::GameObject&)>;

  explicit NetworkSession(engine::Engine& engine, Logger logger = {});
  ~NetworkSession() override;
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  void SetClient(RoomClient* client) { m_client = client; }
  RoomClient* client() const { return m_client; }
  /// The game's own listener; it hears every callback after the session has acted.
  void SetForward(RoomListener* l) { m_forward = l; }

  // ---- templates: one table for local spawns by name, one for remote spawns
  void AddSpawnTemplate(const std::string& name, engine::GameObject& tmpl);
  void AddRemoteTemplate(const std::string& name, engine::GameObject& tmpl);
  void ClearSpawnTemplates() { m_spawnTemplates.clear(); }
  engine::GameObject* FindSpawnTemplate(const std::string& name) const;
  engine::GameObject* FindRemoteTemplate(const std::string& name) const;
  bool useTemplateCache = true;  ///< spawning from an object registers it, and a registered one wins
  bool spawnOnlyInRoom = true;

  // ---- spawning and removal
  engine::GameObject* Instantiate(const std::string& templateName, engine::Vec3 position, engine::Quat rotation,
                                  std::uint8_t group = 0, std::optional<engine::ParamArr> data = {});
  engine::GameObject* Instantiate(engine::GameObject& tmpl, engine::Vec3 position, engine::Quat rotation,
                                  std::uint8_t group = 0, std::optional<engine::ParamArr> data = {});
  /// Destroys a networked object here and for the others (owner, creator or master only).
  bool Destroy(engine::GameObject& object);
  void SetRemoteSpawnHandler(RemoteSpawnHandler h) { m_remoteSpawn = std::move(h); }
  void SetRemoveHandler(RemoveHandler h) { m_remove = std::move(h); }
  /// Gives the object's views (object and children, in order) the record's ids.
  /// False, logged, when the number of views differs from the record's.
  bool AssignNetworkIds(engine::GameObject& object, const InstantiationRecord& rec);
  /// Spawns, once, every other player's object still in the room that has no
  /// live object here (its spawn came while the scene could not take it, or a
  /// scene change took it). A record that still finds no taker stays for the
  /// next call. Returns how many objects it made.
  int ShowMissingObjects();

  // ---- views
  void RegisterView(NetworkView& view);
  void UnregisterView(int viewId);
  NetworkView* FindView(int viewId) const;
  /// Instantiation data of the object being spawned right now (during its OnNetworkInstantiate).
  const std::optional<engine::ParamArr>& currentInstantiationData() const { return m_currentData; }

  // ---- RoomListener
  void OnConnectedToService() override {
    if (m_forward) m_forward->OnConnectedToService();
  }
  void OnConnectedToMaster() override {
    if (m_forward) m_forward->OnConnectedToMaster();
  }
  void OnDisconnected(DisconnectCause c) override;
  void OnConnectionFail(DisconnectCause c) override {
    if (m_forward) m_forward->OnConnectionFail(c);
  }
  void OnFailedToConnect(DisconnectCause c) override {
    if (m_forward) m_forward->OnFailedToConnect(c);
  }
  void OnCustomAuthenticationFailed(const std::string& m) override {
    if (m_forward) m_forward->OnCustomAuthenticationFailed(m);
  }
  void OnMaxUsersReached() override {
    if (m_forward) m_forward->OnMaxUsersReached();
  }
  void OnJoinedLobby() override {
    if (m_forward) m_forward->OnJoinedLobby();
  }
  void OnLeftLobby() override {
    if (m_forward) m_forward->OnLeftLobby();
  }
  void OnReceivedRoomList() override {
    if (m_forward) m_forward->OnReceivedRoomList();
  }
  void OnReceivedRoomListUpdate() override {
    if (m_forward) m_forward->OnReceivedRoomListUpdate();
  }
  void OnCreatedRoom() override {
    if (m_forward) m_forward->OnCreatedRoom();
  }
  void OnCreateRoomFailed(ErrorCode c, const std::string& m) override {
    if (m_forward) m_forward->OnCreateRoomFailed(c, m);
  }
  void OnJoinRoomFailed(ErrorCode c, const std::string& m) override {
    if (m_forward) m_forward->OnJoinRoomFailed(c, m);
  }
  void OnRandomJoinFailed(ErrorCode c, const std::string& m) override {
    if (m_forward) m_forward->OnRandomJoinFailed(c, m);
  }
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnPlayerEntered(const RoomPlayer& p) override {
    if (m_forward) m_forward->OnPlayerEntered(p);
  }
  void OnPlayerLeft(const RoomPlayer& p) override {
    if (m_forward) m_forward->OnPlayerLeft(p);
  }
  void OnMasterClientSwitched(const RoomPlayer& p) override {
    if (m_forward) m_forward->OnMasterClientSwitched(p);
  }
  void OnRoomPropertiesChanged(const Properties& c) override {
    if (m_forward) m_forward->OnRoomPropertiesChanged(c);
  }
  void OnPlayerPropertiesChanged(const RoomPlayer& p, const Properties& c) override {
    if (m_forward) m_forward->OnPlayerPropertiesChanged(p, c);
  }
  void OnFriendListUpdated(const std::vector<FriendInfo>& f) override {
    if (m_forward) m_forward->OnFriendListUpdated(f);
  }
  void OnOwnershipRequest(int viewId, const RoomPlayer& p) override {
    if (m_forward) m_forward->OnOwnershipRequest(viewId, p);
  }
  void OnOwnershipChanged(int v, int o, int p) override {
    if (m_forward) m_forward->OnOwnershipChanged(v, o, p);
  }
  void OnInstantiate(const InstantiationRecord& rec) override;
  void OnDestroy(int instantiationId, const std::vector<int>& viewIds) override;
  void OnRemoteCall(const std::string& method, const ValueList& args, const MessageInfo& info) override;
  void OnSerializeWrite(int viewId, StreamBuffer& buf) override;
  void OnSerializeRead(int viewId, StreamBuffer& buf, const MessageInfo& info) override;

 private:
  void Log(LogLevel level, const std::string& text) const;
  engine::GameObject* SpawnLocal(engine::GameObject& tmpl, const std::string& name, engine::Vec3 pos, engine::Quat rot,
                                 std::uint8_t group, std::optional<engine::ParamArr> data);
  void FinishSpawn(engine::GameObject& obj, const InstantiationRecord& rec);
  /// Clears the object's ids, then a pool may keep it; else it is destroyed.
  void RemoveObject(engine::GameObject& obj);
  void RemoveAllRuntimeObjects();
  /// The remote spawn proper; `quiet` skips, unlogged, a record without template.
  engine::GameObject* SpawnRemote(const InstantiationRecord& rec, bool quiet);
  bool HasLiveObject(const InstantiationRecord& rec) const;
  void ForgetRecord(int instantiationId, const std::vector<int>& viewIds);

  engine::Engine& m_engine;
  Logger m_logger;
  RoomClient* m_client = nullptr;
  RoomListener* m_forward = nullptr;
  std::map<std::string, engine::GameObjectHandle> m_spawnTemplates, m_remoteTemplates;
  std::unordered_map<int, engine::ComponentHandle<NetworkView>> m_views;
  RemoteSpawnHandler m_remoteSpawn;
  RemoveHandler m_remove;
  std::optional<engine::ParamArr> m_currentData;
  /// Other players' objects in the room, in arrival order, until destroyed.
  std::vector<InstantiationRecord> m_roomObjects;
};

}  // namespace roomnet
