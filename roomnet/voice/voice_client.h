#pragma once
// VoiceClient — the voice connection of one player: its own ENet link to the
// voice port of the room server, a voice room that follows the game room the
// player sits in, audio groups, and the frames sent and heard. Not
// thread-safe: one thread calls Service(now) every frame; the frame handler
// and state changes happen only inside it.
//
// Admission: the voice server takes a player only with the ticket its game
// seat came with (RoomClient::voiceTicket()); SetTicket follows the game
// room. Joined to a voice room the client sends frames of any group and
// hears frames of group 0 and of the groups it listens to: its global group
// plus those added with ChangeAudioGroups.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "roomnet/enet_util.h"
#include "roomnet/protocol.h"
#include "roomnet/voice/server_clock.h"
#include "roomnet/voice/voice_frame.h"

namespace voice {

struct VoiceControl;

/// Joined is 8: the value game code tests for "joined to a voice room".
enum class VoiceClientState : int {
  Uninitialized = 0,      ///< never connected
  Disconnected = 1,       ///< connected once, now off
  Connecting = 2,         ///< transport on its way
  Authenticating = 3,     ///< hello sent
  ConnectedToMaster = 4,  ///< admitted, in no voice room
  Joining = 5,
  Leaving = 6,
  Disconnecting = 7,
  Joined = 8,
};
const char* ToString(VoiceClientState s);

struct VoiceClientSettings {
  std::string userId;         ///< for the server's log only
  int pingIntervalMs = 2000;  ///< keeps a quiet listener from timing out; each ping also reads the server's clock
  int firstPingsMs = 250;     ///< after joining, pings this often until the clock has a few answers
  int connectTimeoutMs = 5000;
};

struct VoiceClientStats {
  std::uint64_t framesSent = 0, framesHeard = 0, undecodable = 0;
};

class VoiceClient {
 public:
  using FrameHandler = std::function<void(const VoiceFrame&)>;
  using StateHandler = std::function<void(VoiceClientState from, VoiceClientState to)>;

  explicit VoiceClient(VoiceClientSettings s, roomnet::Logger logger = {});
  ~VoiceClient();
  VoiceClient(const VoiceClient&) = delete;
  VoiceClient& operator=(const VoiceClient&) = delete;

  /// Starts connecting to "host:port"; false (logged) on a bad address or
  /// when already connected. Without a ticket the hello waits for one.
  bool Connect(const std::string& hostPort);
  /// Connects again to the last address; joins the current room when admitted.
  bool Reconnect();
  void Disconnect();
  /// Leaves the voice room; with auto-join on (the default), the client joins
  /// its game room's voice room again at the next Service.
  bool LeaveRoom();
  void SetAutoJoin(bool on) { autoJoin_ = on; }

  /// The ticket of the game seat (empty: in no game room, so in no voice room).
  void SetTicket(std::vector<std::uint8_t> ticket);
  const std::vector<std::uint8_t>& ticket() const { return ticket_; }

  /// The group listened to besides group 0 and the added ones; 0 = none more.
  void SetGlobalAudioGroup(std::uint8_t g);
  std::uint8_t globalAudioGroup() const { return global_; }
  /// Adds and removes listened groups (0 in `remove` removes every added one).
  void ChangeAudioGroups(const std::vector<std::uint8_t>& remove, const std::vector<std::uint8_t>& add);
  bool IsListening(std::uint8_t g) const { return g == 0 || g == global_ || extra_.count(g) != 0; }

  /// Sends one frame when joined; false otherwise. The server sets the talker.
  bool SendFrame(const VoiceFrame& f);
  /// Called with every frame heard; talker is the sender's actor number.
  void SetFrameHandler(FrameHandler h) { onFrame_ = std::move(h); }
  void SetStateHandler(StateHandler h) { onState_ = std::move(h); }

  void Service(std::int64_t nowMs);

  VoiceClientState state() const { return state_; }
  bool isJoined() const { return state_ == VoiceClientState::Joined; }
  /// The voice room (named after the game room) and this player's actor in it.
  const std::string& roomName() const { return room_; }
  int actor() const { return actor_; }
  /// When the next frame falls due (this client's clock, ms): on the voice
  /// room's phase of the 20 ms frame in the server's clock, so that a room's
  /// talkers send together. Nothing while not joined or before the first
  /// pong has put the server's clock on ours.
  std::optional<std::int64_t> NextFrameDueMs(std::int64_t nowMs) const;
  /// The voice room's phase (ms into the 20 ms frame, server clock).
  int phaseMs() const { return phaseMs_; }
  /// The server's clock minus ours (ms); nothing before the first pong.
  std::optional<std::int64_t> serverOffsetMs() const { return clock_.offsetMs(); }
  /// Why the server last refused or turned this client out ("" if it never did).
  const std::string& lastRefusal() const { return refusal_; }
  const VoiceClientStats& stats() const { return stats_; }

 private:
  void SetState(VoiceClientState to);
  void Log(roomnet::LogLevel l, const std::string& text) const;
  void Send(const VoiceControl& m);
  void SendListen();
  void SendHello();
  void SendJoin();
  void SendPing();
  void OnControl(const VoiceControl& m);
  void Drop(const std::string& why);

  VoiceClientSettings s_;
  roomnet::Logger logger_;
  roomnet::EnetHostPtr host_;
  ENetPeer* peer_ = nullptr;
  std::string address_;
  VoiceClientState state_ = VoiceClientState::Uninitialized;
  std::vector<std::uint8_t> ticket_;
  std::vector<std::uint8_t> deadTicket_;  ///< refused or revoked: not offered again
  bool autoJoin_ = true;
  std::uint8_t global_ = 0;
  std::set<std::uint8_t> extra_;
  std::string room_, refusal_;
  int actor_ = 0;
  int phaseMs_ = 0;
  ServerClock clock_;
  std::int64_t now_ = 0, connectStarted_ = 0, nextPing_ = 0;
  FrameHandler onFrame_;
  StateHandler onState_;
  VoiceClientStats stats_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace voice
