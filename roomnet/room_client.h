// RoomClient — a client of the room service. One object per connection; a
// process may run many. Not thread-safe: use it from one thread, and call
// Service(now) once per frame; listener callbacks happen only inside it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "roomnet/client_host.h"
#include "roomnet/protocol.h"
#include "roomnet/room_listener.h"
#include "roomnet/room_types.h"

namespace roomproto {
class ServerMessage;
class ClientMessage;
class StreamEvent;
}  // namespace roomproto

namespace roomnet {

struct AuthValues {
  std::string authType;  ///< "" = none
  std::string token;
  Properties parameters;
};

/// The server clock that stream writes are phased on is rounded to this many milliseconds.
inline constexpr std::int64_t kStreamClockGrainMs = 4;

/// When the stream write after `nowMs` (client clock) falls due: on the room's
/// phase of the send interval in server time, the server clock being
/// `nowMs + serverOffsetMs` rounded to kStreamClockGrainMs (at most the interval).
std::int64_t NextStreamWriteMs(std::int64_t nowMs, std::int64_t serverOffsetMs, std::int64_t phaseMs, int sendRate);

struct RoomClientSettings {
  std::string userId;  ///< empty: the server assigns one
  std::string nickname;
  AuthValues auth;
  int sendRate = 0;             ///< streaming writes per second; 0 = the server's rate
  int pingIntervalMs = 1000;    ///< keep-alive so the server does not drop a quiet client
  int connectTimeoutMs = 5000;  ///< transport gives up after this long without an answer
  bool autoJoinLobby = false;   ///< join the default lobby when connected to the master
};

struct RoomClientStats {
  std::uint64_t messagesIn = 0, messagesOut = 0, undecodable = 0, streamsOut = 0;
};

class RoomClient {
 public:
  /// The listener must outlive the client. Logger may be empty.
  RoomClient(RoomListener& listener, RoomClientSettings settings, Logger logger = {});
  /// Shares a ClientHost; whoever owns it calls its Service() before the clients'.
  RoomClient(RoomListener& listener, RoomClientSettings settings, std::shared_ptr<ClientHost> host, Logger logger = {});
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // ---- connection
  /// Starts connecting to "host:port". False (with OnFailedToConnect later) on a bad address.
  bool Connect(const std::string& hostPort, const std::string& appVersion);
  void Disconnect();
  /// Drops the transport without a goodbye, as a crashed or unplugged client would.
  void Vanish();
  /// Receives, delivers callbacks, runs timers and sends. nowMs is the caller's clock.
  void Service(std::int64_t nowMs);

  ConnectionState connectionState() const { return ConnectionStateOf(m_state); }
  ClientState clientState() const { return m_state; }
  DisconnectCause disconnectCause() const { return m_cause; }
  bool isConnectedAndReady() const;
  const std::string& userId() const { return m_userId; }
  const std::string& nickname() const { return m_settings.nickname; }
  void SetNickname(std::string nick) { m_settings.nickname = std::move(nick); }
  AuthValues& authValues() { return m_settings.auth; }
  void SetUserId(std::string id) { m_settings.userId = std::move(id); }
  const std::string& appVersion() const { return m_appVersion; }
  /// Server time (ms) estimated from the last pong; 0 before the first.
  std::int64_t serverTimeMs() const { return m_haveServerTime ? m_lastNow + m_serverTimeOffset : 0; }
  int roundTripMs() const { return m_rttMs; }
  const RoomClientStats& stats() const { return m_stats; }

  // ---- lobby
  bool JoinLobby();
  bool LeaveLobby();
  bool inLobby() const { return m_state == ClientState::JoinedLobby; }
  const std::vector<RoomInfo>& roomList() const { return m_roomList; }
  const ServerCounts& counts() const { return m_counts; }

  // ---- rooms. Each returns false (and logs why) when it cannot be sent now.
  bool CreateRoom(const std::string& name, const RoomOptions& options,
                  const std::vector<std::string>& expectedUsers = {});
  bool JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers = {});
  bool RejoinRoom(const std::string& name);
  bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                        const std::vector<std::string>& expectedUsers = {});
  bool JoinRandomRoom(const Properties& expectedProperties, std::uint8_t expectedMaxPlayers = 0,
                      MatchmakingMode mode = MatchmakingMode::FillRoom, const std::string& lobby = "",
                      const std::string& sqlFilter = "", const std::vector<std::string>& expectedUsers = {});
  bool LeaveRoom(bool willComeBack = false);
  bool inRoom() const { return m_room.has_value() && m_state == ClientState::Joined; }
  const Room* room() const { return m_room ? &*m_room : nullptr; }
  const RoomPlayer* localPlayer() const;
  const RoomPlayer* masterClient() const;
  bool isMasterClient() const;
  int actorNumber() const { return m_actor; }
  /// "host:port" of the voice server the room server announced ("" when it runs none).
  std::string voiceServerAddress() const {
    return m_voicePort ? m_serverHost + ":" + std::to_string(m_voicePort) : std::string();
  }
  /// What admits this seat to the room's voice (empty outside a room or when the server runs none).
  const std::vector<std::uint8_t>& voiceTicket() const { return m_voiceTicket; }
  bool SetRoomProperties(const Properties& props);
  bool SetLocalPlayerProperties(const Properties& props);
  /// Another player's properties: the server takes them from the master client only.
  bool SetPlayerProperties(int actor, const Properties& props);

  // ---- presence
  bool FindFriends(const std::vector<std::string>& userIds);
  /// Result of the last FindFriends; none before the first answer.
  const std::optional<std::vector<FriendInfo>>& friendList() const { return m_friends; }

  // ---- networked views
  /// A fresh view id of the local player (0 when not in a room or exhausted).
  int AllocateViewId();
  /// A fresh room (scene) view id; master client only.
  int AllocateSceneViewId();
  bool RemoteCall(int viewId, const std::string& method, TargetGroup target, const ValueList& args = {});
  bool RemoteCallTo(int viewId, const std::string& method, int actor, const ValueList& args = {});
  /// Sends an instantiation; the returned record is what others receive. The caller creates the local object.
  std::optional<InstantiationRecord> Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                                                 std::uint8_t group, const std::vector<int>& viewIds,
                                                 std::optional<ValueList> data = {}, bool sceneObject = false);
  bool Destroy(int viewId);
  bool RequestOwnership(int viewId);
  bool TransferOwnership(int viewId, int newOwner);
  /// Owner actor of a view as this client knows it.
  int OwnerOf(int viewId) const;
  bool IsMine(int viewId) const { return m_actor != 0 && OwnerOf(viewId) == m_actor; }
  /// Views whose state this client writes at the send rate (when it owns them).
  void AddStreamedView(int viewId) { m_streamed.insert(viewId); }
  void RemoveStreamedView(int viewId) { m_streamed.erase(viewId); }
  /// Overrides the send rate the server announces.
  void SetSendRate(int perSecond) {
    m_sendRate = perSecond > 0 ? perSecond : 1;
    m_sendRateSet = true;
  }
  int sendRate() const { return m_sendRate; }
  /// Level prefix carried by this client's instantiations (0 unless set).
  void SetLevelPrefix(int prefix) { m_levelPrefix = prefix; }
  int levelPrefix() const { return m_levelPrefix; }
  bool SetInterestGroups(const std::vector<std::uint8_t>& remove, const std::vector<std::uint8_t>& add);
  /// Whether this client hears views of the group in the current room (group 0: always).
  bool ReceivesInterestGroup(std::uint8_t group) const { return group == 0 || m_groups.count(group) != 0; }
  /// Test and tool hook: sends any client message as is, without the size check.
  bool SendRaw(const roomproto::ClientMessage& msg, bool reliable = true);

  /// ENet side: called by ClientHost with an event for this client's peer.
  void QueueEvent(const ENetEvent& ev);

 private:
  struct Pending {
    ENetEventType type;
    ENetPacket* packet;
    enet_uint32 data;
  };

  void SetState(ClientState s);
  void Log(LogLevel level, const std::string& text) const;
  bool Send(const roomproto::ClientMessage& msg, bool reliable = true);
  bool SendUnchecked(const roomproto::ClientMessage& msg, bool reliable);
  bool RequireState(bool ok, const char* op) const;
  /// The join family (join, join-or-create, random join, rejoin, create):
  /// checks the state, records the pending operation and sends.
  bool SendJoin(const char* op, RoomOp pending, bool mayCreate, const roomproto::ClientMessage& msg);
  void HandleEvent(const Pending& ev);
  // incoming (room_client_incoming.cpp): one handler per message kind
  void HandleMessage(const roomproto::ServerMessage& msg);
  void HandleWelcome(const roomproto::ServerMessage& msg);
  void HandleRefused(const roomproto::ServerMessage& msg);
  void HandleLobbyJoined(const roomproto::ServerMessage& msg);
  void HandleLobbyLeft(const roomproto::ServerMessage& msg);
  void HandleRoomList(const roomproto::ServerMessage& msg);
  void HandleCounts(const roomproto::ServerMessage& msg);
  void HandleOpFailed(const roomproto::ServerMessage& msg);
  void HandleJoined(const roomproto::ServerMessage& msg);
  void HandleLeftRoom(const roomproto::ServerMessage& msg);
  void HandleFriendList(const roomproto::ServerMessage& msg);
  void HandlePong(const roomproto::ServerMessage& msg);
  void HandleNotice(const roomproto::ServerMessage& msg);
  // these need a room; HandleMessage drops them outside one
  void HandlePlayerEntered(const roomproto::ServerMessage& msg);
  void HandlePlayerLeft(const roomproto::ServerMessage& msg);
  void HandleMasterChanged(const roomproto::ServerMessage& msg);
  void HandlePropertiesChanged(const roomproto::ServerMessage& msg);
  void HandleRpc(const roomproto::ServerMessage& msg);
  void HandleInstantiate(const roomproto::ServerMessage& msg);
  void HandleDestroyed(const roomproto::ServerMessage& msg);
  void HandleOwnershipRequest(const roomproto::ServerMessage& msg);
  void HandleOwnershipChanged(const roomproto::ServerMessage& msg);
  void HandleStream(const roomproto::StreamEvent& s);
  void HandleStreamBatch(const roomproto::ServerMessage& msg);
  void HandleTransportLost(enet_uint32 data);
  void ResetRoom();
  void WriteStreams();
  RoomPlayer* FindPlayerMutable(int actor);
  void UpdateMasterFlags();

  RoomListener& m_listener;
  RoomClientSettings m_settings;
  Logger m_logger;
  std::shared_ptr<ClientHost> m_host;
  bool m_ownsHost = false;
  ENetPeer* m_peer = nullptr;
  std::deque<Pending> m_inbox;

  ClientState m_state = ClientState::PeerCreated;
  DisconnectCause m_cause = DisconnectCause::None;
  DisconnectCause m_refusal = DisconnectCause::None;  ///< cause announced by the server before it closed
  bool m_wasEstablished = false;
  bool m_failPending = false;  ///< report a failed connect at the next Service()
  std::string m_appVersion;
  std::string m_userId;
  std::int64_t m_lastNow = 0;
  std::int64_t m_nextPing = 0;
  std::uint32_t m_pingJitter = std::uint32_t(reinterpret_cast<std::uintptr_t>(this) >> 4);
  std::int64_t m_nextStream = 0;
  std::int64_t m_streamPhaseMs = 0;
  int m_levelPrefix = 0;  ///< the room's offset into the send interval, server time
  std::int64_t m_serverTimeOffset = 0;
  bool m_haveServerTime = false;
  int m_rttMs = 0;
  int m_sendRate = kDefaultSendRate;
  bool m_sendRateSet = false;
  std::size_t m_maxMessageSize = 0;  ///< announced by the server; 0 = unknown

  std::vector<RoomInfo> m_roomList;
  ServerCounts m_counts;
  std::optional<std::vector<FriendInfo>> m_friends;
  int m_pendingOp = 0;           ///< RoomOp of the join/create in flight
  bool m_pendingCreate = false;  ///< the in-flight join may create the room

  std::optional<Room> m_room;
  int m_actor = 0;
  std::vector<std::uint8_t> m_voiceTicket;
  std::string m_serverHost;       ///< of the last Connect
  std::uint16_t m_voicePort = 0;  ///< announced in the welcome
  int m_nextViewId = 1;
  int m_nextSceneViewId = 1;
  std::unordered_map<int, int> m_viewOwners;
  std::set<int> m_streamed;
  std::set<std::uint8_t> m_groups;  ///< interest groups asked for in this room, besides 0
  RoomClientStats m_stats;
};

}  // namespace roomnet
