// RoomServer — the realtime room server: lobby, rooms, matchmaking, presence,
// relaying and buffering of calls, instantiation, streaming. Single-threaded;
// the owner calls Service(now) in a loop (tests pump it frame by frame).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "roomnet/enet_util.h"
#include "roomnet/protocol.h"
#include "services/room/room.h"
#include "services/room/token_bucket.h"
#include "services/room/voice_tickets.h"

namespace roomproto {
class ClientMessage;
class ServerMessage;
class Hello;
class Counts;
class RoomOptions;
}  // namespace roomproto

namespace roomserver {

using roomnet::Logger;
using roomnet::LogLevel;

/// The answer to one hello's credentials: admit (no refusal) or refuse with a text.
struct AuthVerdict {
  SessionId session;
  std::optional<std::string> refusal;
  roomnet::DisconnectCause cause = roomnet::DisconnectCause::InvalidAuthentication;
};

/// Decides whether a Hello may log in, at once (Check) or later (Begin, then Poll).
/// Called on the server's thread only; must never block its frame.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  /// An immediate decision: the refusal text, or none to accept.
  virtual std::optional<std::string> Check(const roomproto::Hello&) { return std::nullopt; }
  /// Starts checking `hello` for `session`: a verdict now, or none while it is pending.
  virtual std::optional<AuthVerdict> Begin(SessionId session, const roomproto::Hello& hello, std::int64_t /*nowMs*/) {
    return AuthVerdict{session, Check(hello)};
  }
  /// Appends the verdicts of pending checks finished or timed out by `nowMs`.
  virtual void Poll(std::int64_t /*nowMs*/, std::vector<AuthVerdict>& /*out*/) {}
  /// The session went before its verdict; its check is dropped.
  virtual void Cancel(SessionId) {}
  /// A descriptor that turns readable when a pending check can advance (-1: none).
  virtual int WaitHandle() const { return -1; }
  virtual std::size_t pending() const { return 0; }
};

/// `--auth none`: every user id is taken as given.
class NoAuthenticator : public Authenticator {};

/// Where a session is in its life. Changed only through RoomServer::SetState.
enum class SessionState {
  Free,            ///< no peer in this slot
  Connecting,      ///< transport up, waiting for the hello
  Authenticating,  ///< hello received, its credentials being checked
  OnMaster,        ///< admitted; in no lobby and no room
  InLobby,         ///< admitted and receiving a lobby's room list
  InRoom,
  Closing,  ///< refused; waiting for the transport to go
};
const char* ToString(SessionState s);
/// Whether a session in this state holds a slot without being admitted:
/// waiting for its hello to be answered, or refused and closing.
inline bool IsUnadmitted(SessionState s) {
  return s == SessionState::Connecting || s == SessionState::Authenticating || s == SessionState::Closing;
}
/// Whether a session in this state counts as a player on the server.
inline bool IsAdmitted(SessionState s) {
  return s == SessionState::OnMaster || s == SessionState::InLobby || s == SessionState::InRoom;
}

/// Peer-provided text made safe for a log line: control characters become \xNN.
std::string EscapeControl(std::string_view text);

struct RoomServerSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 5055;  ///< 0 = any free port (see port())
  int maxPlayers = 4000;      ///< connected players per server
  int sendRate = roomnet::kDefaultSendRate;
  std::string appVersion = "1.46";   ///< "*" accepts any
  int peerTimeoutMs = 15000;         ///< silent peers are dropped after this
  int helloTimeoutMs = 5000;         ///< peers not admitted by then (or refused and still there) are dropped
  int maxUnadmitted = 64;            ///< peers that hold a slot without being admitted; slots of their own
  int maxUnadmittedPerAddress = 64;  ///< of those, peers of one address
  int expectedUserTtlMs = 60000;     ///< how long an expected user's seat is held
  int roomListIntervalMs = 1000;
  int countsIntervalMs = 5000;  ///< each player hears the counts this often
  std::size_t maxMessageSize = 64 * 1024;
  double callsPerSecond = 400;  ///< reliable operations per client
  double callBurst = 800;
  double streamsPerSecond = 0;           ///< 0: three times the send rate
  std::size_t maxCachedEvents = 20000;   ///< per room
  std::size_t maxCachedBytes = 1 << 20;  ///< per room: buffered calls and instantiations
  std::size_t maxRoomPropertiesBytes = 16 * 1024;
  std::size_t maxPlayerPropertiesBytes = 4 * 1024;
  std::size_t maxPlayersPropertiesBytes = 16 * 1024;  ///< all players of a room together
  std::size_t maxRooms = 4000;
  std::uint32_t randomSeed = 0;  ///< 0: seeded from the clock
};

/// Where the last frame's time went, in microseconds (for slow-frame logs).
struct FrameTimes {
  std::int64_t readUs = 0, handleUs = 0, timersUs = 0, sendUs = 0;
  std::size_t events = 0;
  std::int64_t totalUs() const { return readUs + handleUs + timersUs + sendUs; }
};

struct RoomServerStats {
  std::uint64_t connects = 0, refusals = 0, timeouts = 0;
  std::uint64_t messagesIn = 0, messagesOut = 0, undecodable = 0, tooLarge = 0;
  std::uint64_t rateLimitedCalls = 0, rateLimitedStreams = 0, rejectedStreams = 0, rejectedOps = 0;
  std::uint64_t helloTimeouts = 0, addressCapRefusals = 0, waitingEvictions = 0;
};

class RoomServer {
 public:
  RoomServer(RoomServerSettings settings, Logger logger, std::unique_ptr<Authenticator> auth = nullptr);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  /// Binds the socket. False (logged) when it cannot.
  bool Start();
  /// The bound port (the real one when settings asked for 0).
  std::uint16_t port() const { return m_port; }
  /// Handles all pending traffic and timers. waitMs > 0 blocks for traffic up to that long.
  void Service(std::int64_t nowMs, int waitMs = 0);
  /// Tells every peer goodbye and flushes.
  void Shutdown();
  /// Seats handed out from now on carry a voice ticket from `tickets` (which
  /// must outlive the server), and the welcome names the voice port; null stops both.
  void SetVoice(VoiceTickets* tickets, std::uint16_t voicePort) {
    m_voiceTickets = tickets;
    m_voicePort = voicePort;
  }

  const RoomServerStats& stats() const { return m_stats; }
  const FrameTimes& lastFrame() const { return m_lastFrame; }
  const RoomServerSettings& settings() const { return m_settings; }
  int connectedPlayers() const { return m_authenticated; }
  /// Peers that hold a slot without being admitted (waiting for the hello's answer, or refused).
  int waitingPeers() const { return m_waiting; }
  /// The same, of one IP address (ENet byte order).
  int waitingPeersOf(enet_uint32 host) const {
    auto it = m_unadmitted.find(host);
    return it == m_unadmitted.end() ? 0 : it->second;
  }
  int playersInRooms() const { return m_inRooms; }
  const Room* FindRoom(const std::string& name) const;
  std::size_t roomCount() const { return m_roomsByName.size(); }
  /// Every room the server holds, in no particular order (valid until the next Service).
  std::vector<const Room*> Rooms() const;

  /// Decodes one packet as the server would; used by the fuzz target.
  static bool DecodeClientMessage(const std::uint8_t* data, std::size_t size, roomproto::ClientMessage& out);
  /// Runs one decoded message through the dispatcher, then the timers, for a synthetic session (fuzzing).
  void InjectForTest(int sessionIndex, const roomproto::ClientMessage& msg, std::int64_t nowMs);

 private:
  using Bucket = TokenBucket;
  struct Session {
    ENetPeer* peer = nullptr;
    std::uint32_t generation = 0;  ///< of the slot's occupant; see SessionId
    SessionState state = SessionState::Free;
    std::string address;
    enet_uint32 host = 0;  ///< the peer's IP address, for the per-address cap
    std::string userId, nickname, appVersion;
    std::int64_t lastHeard = 0;  ///< last well-formed message
    std::int64_t connectedAt = 0;
    std::uint64_t undecodable = 0;
    std::string lobby;  ///< the lobby last joined; listed while InLobby
    RoomId room;        ///< while InRoom
    int actor = 0;
    Bucket calls, streams;
  };
  struct RoomEntry {
    std::unique_ptr<Room> room;
    std::uint32_t generation = 0;
  };

  void Log(LogLevel level, const std::string& text) const;
  /// The one way a session's state changes; logs "from -> to" and keeps the count of admitted players.
  void SetState(int s, SessionState to);
  SessionId IdOf(int s) const { return {std::uint32_t(s), m_sessions[std::size_t(s)].generation}; }
  /// The live session of an id, or null once its peer has gone.
  Session* Find(SessionId id);
  /// Index of the live session of an id, or -1.
  int IndexOf(SessionId id) const;
  Room* Find(RoomId id);
  Room* FindRoomMutable(const std::string& name);
  /// The room a session is in, or null.
  Room* RoomOf(int s);
  void OnConnect(ENetPeer* peer);
  void OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel);
  void OnGone(int s, const char* why);
  void Dispatch(int s, roomproto::ClientMessage& msg, bool streamChannel);
  void Refuse(int s, roomnet::DisconnectCause cause, const std::string& text);
  void Timers(std::int64_t now);
  /// Drops peers silent for too long and peers not admitted within the hello deadline.
  void DropSilentPeers(std::int64_t now);
  /// Frees the slot at once: the peer is gone without a word.
  void Drop(int s, const char* why, roomnet::DisconnectCause cause);
  /// Sends the counts to this sweep's slice of the players.
  void SendCounts();
  /// The counts every client sees: players on the server and in rooms, rooms.
  void FillCounts(roomproto::Counts* out) const;

  // sending; packets are owned by an EnetPacketPtr for as long as the sender holds them
  void SendTo(int s, const roomproto::ServerMessage& msg);
  void SendTo(SessionId id, const roomproto::ServerMessage& msg);
  void SendPacketTo(int s, ENetPacket* packet, std::uint8_t channel);
  void Notice(int s, roomnet::ErrorCode code, const std::string& text);
  void OpFailed(int s, roomnet::RoomOp op, roomnet::ErrorCode code, const std::string& text);
  /// Sends one encoded message to every active player of the room except `except`,
  /// only to those receiving `group` when it is not 0. The caller keeps the packet.
  void Broadcast(Room& room, ENetPacket* packet, int exceptActor, std::uint8_t group, std::uint8_t channel);
  void BroadcastMsg(Room& room, const roomproto::ServerMessage& msg, int exceptActor);

  // hello (room_server.cpp)
  void HandleHello(int s, const roomproto::Hello& hello);
  /// Admits or refuses a session whose credentials were checked.
  void Conclude(const AuthVerdict& verdict);
  void Admit(int s);
  /// Makes room for a new peer when the waiting slots are full: the longest
  /// waiter without a hello goes (a real client says hello within a round
  /// trip), of `host` when given. False when every such waiter has said hello.
  bool EvictLongestWaiter(int except, std::optional<enet_uint32> host);
  /// Spares the peers ENet's bandwidth-limit broadcast on the next service pass.
  void PrepareServicePass();
  /// Waits up to `waitMs` for datagrams or progress of a pending credential check.
  void WaitForTraffic(int waitMs);

  // lobby, room list and presence (room_server_lobby.cpp)
  void HandleJoinLobby(int s, const std::string& lobby);
  void HandleLeaveLobby(int s);
  void HandleFindFriends(int s, const roomproto::ClientMessage& msg);
  void MarkLobbyDirty(Room& room);
  void SendRoomList(int s);
  void SendLobbyUpdates();

  // room life: create, join, rejoin, leave, master switch, expiry (room_server_rooms.cpp)
  void HandleCreate(int s, roomproto::ClientMessage& msg);
  void HandleJoin(int s, roomproto::ClientMessage& msg);
  void HandleJoinRandom(int s, roomproto::ClientMessage& msg);
  void HandleLeave(int s, bool willComeBack);
  void HandleSetProperties(int s, roomproto::ClientMessage& msg);
  /// Creates a room and seats `s` as its first player, or refuses with `op`.
  void CreateAndEnter(int s, std::string name, const std::string& lobby, const roomproto::RoomOptions& options,
                      const std::vector<std::string>& expected, roomnet::RoomOp op);
  void EnterRoom(int s, Room& room, bool created, const std::vector<std::string>& expected);
  void RejoinRoom(int s, Room& room, RoomSlot& slot);
  /// Tells `s` it sits in `room` as `actor` (the room's state, its players and
  /// its history in order) and the others that it came in.
  void SendSeat(int s, Room& room, int actor, bool created);
  /// Takes the session's player out of its room; inactive keeps the seat for the room's TTL.
  void RemoveFromRoom(int s, bool inactive);
  void DropSlot(Room& room, int actor);
  void UpdateMaster(Room& room);
  void MaybeCloseRoom(Room& room);
  void CloseRoom(const std::string& name);
  /// Drops expired reservations and kept seats, closes rooms empty for their TTL.
  void ExpireRooms(std::int64_t now);
  bool JoinAllowed(int s, Room& room, const std::vector<std::string>& expected, roomnet::RoomOp op);
  /// Whether the message that seats `s` in the room stays within the message size the server announces.
  bool JoinerMessageFits(int s, const Room& room) const;
  std::string UniqueRoomName();

  // views: calls, instantiation, destruction, ownership, streams (room_server_views.cpp)
  void HandleRpc(int s, roomproto::ClientMessage& msg);
  void HandleInstantiate(int s, roomproto::ClientMessage& msg);
  void HandleDestroy(int s, int viewId);
  void HandleRequestOwnership(int s, int viewId);
  void HandleTransferOwnership(int s, int viewId, int newOwner);
  void HandleStream(int s, roomproto::ClientMessage& msg);
  void HandleInterestGroups(int s, const roomproto::ClientMessage& msg);
  /// Queues an encoded StreamEvent for one peer; the frame's updates leave together.
  void QueueStream(int s, const std::string& event);
  void FlushStreams();
  void SendStreamBatch(int s);
  void StreamToRoom(Room& room, const std::string& event, int exceptActor, std::uint8_t group);

  RoomServerSettings m_settings;
  Logger m_logger;
  std::unique_ptr<Authenticator> m_auth;
  VoiceTickets* m_voiceTickets = nullptr;
  std::uint16_t m_voicePort = 0;
  roomnet::EnetHostPtr m_host;
  std::uint16_t m_port = 0;
  std::vector<Session> m_sessions;                          ///< indexed like the ENet host's peers
  std::vector<ENetEvent> m_batch;                           ///< events of the current frame
  std::vector<std::string> m_streamOut;                     ///< per session: StreamBatch entries not yet sent
  std::vector<int> m_streamPending;                         ///< sessions with entries in m_streamOut
  std::unordered_multimap<std::string, SessionId> m_users;  ///< user id -> session
  std::vector<RoomEntry> m_roomSlots;                       ///< indexed by RoomId::index
  std::vector<std::uint32_t> m_freeRoomSlots;
  std::unordered_map<std::string, RoomId> m_roomsByName;
  std::vector<std::string> m_removedRooms;                        ///< for the next lobby update
  std::unordered_map<std::string, std::uint64_t> m_serialCursor;  ///< lobby -> last room sequence served
  std::uint64_t m_roomSequence = 0;
  int m_authenticated = 0;  ///< sessions in an admitted state
  int m_inRooms = 0;        ///< sessions in a room
  int m_connectedPeers = 0;
  std::unordered_map<enet_uint32, int> m_unadmitted;  ///< address -> peers connecting or authenticating
  int m_waiting = 0;                                  ///< all unadmitted peers
  std::vector<AuthVerdict> m_verdicts;                ///< of this frame's finished credential checks
  std::int64_t m_now = 0;
  static constexpr int kSweepMs = 100;  ///< time-outs, expiry and a slice of the counts
  std::int64_t m_nextRoomList = 0, m_nextSweep = 0;
  std::size_t m_countsSlice = 0;
  std::mt19937 m_rng;
  RoomServerStats m_stats;
  FrameTimes m_lastFrame;
};

}  // namespace roomserver
