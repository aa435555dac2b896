#pragma once
// VoiceServer — the voice side of the room server: its own ENet port, voice
// rooms named after the game rooms, and forwarding of voice frames by audio
// group. Admission needs a live ticket of VoiceTickets, which only the room
// server issues with a seat. Single-threaded: the owner calls Service(now) in
// a loop on one thread (tests pump it frame by frame); the tickets are the
// only state it shares with the room server.
//
// Forwarding rule: a frame of group g from a talker in voice room R goes to
// every other peer of R that listens to g; group 0 goes to all of them. The
// talker id a listener sees is the sender's actor number, set here.
//
// Phases: each voice room gets a phase of the 20 ms frame, and clients put
// their frames on it in the server's clock (pings are answered with it), so
// a room's talkers send together and the frames for one listener leave in
// one datagram; rooms take turns.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "roomnet/enet_util.h"
#include "roomnet/protocol.h"
#include "roomnet/unsequenced_fanout.h"
#include "services/room/token_bucket.h"
#include "roomnet/voice/voice_frame.h"
#include "services/room/voice_tickets.h"

namespace voice {
struct VoiceControl;
}

namespace roomserver {

struct VoiceServerSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  ///< 0 = any free port (see port())
  int maxPeers = 4000;
  int helloTimeoutMs = 5000;    ///< peers without an accepted hello by then are dropped
  int peerTimeoutMs = 15000;    ///< admitted peers silent this long are dropped (clients ping every 2 s)
  double framesPerSecond = 75;  ///< per peer; a talker sends 50
  double frameBurst = 25;       ///< frames a peer may send at once after a stall
  /// Control messages (hello, listen, join, leave, ping) per peer: a client
  /// sends a few at joining and a ping every 2 s; each join changes rooms and
  /// is answered, so a flood of them is cut.
  double controlsPerSecond = 20;
  double controlBurst = 20;
  std::size_t maxListenGroups = 32;
  int maxWaitingPerAddress = 64;  ///< peers of one IP address without an accepted hello; more are dropped at once
  /// A voice room's first frame waits this long (ms of the clock passed to
  /// Service) for its other talkers' frames, which then leave with it: one
  /// datagram per listener. 0 forwards every frame at once.
  int holdMs = 2;
};

struct VoiceServerStats {
  std::uint64_t connects = 0, refusals = 0, timeouts = 0;
  std::uint64_t framesIn = 0, deliveries = 0, rateLimited = 0, malformed = 0, outsideRoom = 0;
  std::uint64_t rateLimitedControls = 0;
  std::uint64_t addressCapRefusals = 0;
  std::uint64_t datagramsOut = 0;
  std::uint64_t sendDrops = 0;  ///< forwarding datagrams the socket refused (its buffer full)
  std::uint64_t overMtu = 0;    ///< deliveries a listener's MTU was too small for
};

class VoiceServer {
 public:
  /// `tickets` must outlive the server.
  VoiceServer(VoiceServerSettings settings, VoiceTickets& tickets, roomnet::Logger logger);
  ~VoiceServer();
  VoiceServer(const VoiceServer&) = delete;
  VoiceServer& operator=(const VoiceServer&) = delete;

  /// Binds the socket; false (logged) when it cannot.
  bool Start();
  std::uint16_t port() const { return port_; }
  /// Handles all pending traffic and timers; waitMs > 0 blocks for traffic up to that long.
  void Service(std::int64_t nowMs, int waitMs = 0);
  /// Tells every peer goodbye and flushes.
  void Shutdown();

  const VoiceServerStats& stats() const { return stats_; }
  std::size_t roomCount() const { return rooms_.size(); }
  /// Peers in the named voice room.
  std::size_t RoomSize(const std::string& room) const;
  /// Peers of all addresses without an accepted hello (connecting, or refused and closing).
  int waitingPeers() const {
    int n = 0;
    for (const auto& [host, count] : waiting_) n += count;
    return n;
  }

 private:
  enum class PeerState { Free, Connecting, Admitted, InRoom, Closing };
  using Bucket = TokenBucket;
  struct Peer {
    ENetPeer* peer = nullptr;
    PeerState state = PeerState::Free;
    std::string address, userId;
    enet_uint32 host = 0;  ///< the IP address, for the per-address cap
    std::vector<std::uint8_t> ticket;
    VoiceTickets::Seat seat;  ///< while InRoom
    std::bitset<256> listen;
    std::int64_t connectedAt = 0, lastHeard = 0, lastPong = -1000000;
    std::uint64_t malformed = 0;
    Bucket frames, controls;
  };

  void Log(roomnet::LogLevel level, const std::string& text) const;
  /// The one way a peer's state changes; keeps the voice rooms' member lists.
  void SetState(int p, PeerState to);
  void OnConnect(ENetPeer* peer);
  void OnReceive(int p, const ENetPacket& packet, std::uint8_t channel);
  void OnControl(int p, const voice::VoiceControl& m);
  void OnFrame(int p, ENetPacket& packet);
  /// Seats the peer in the voice room of a live ticket, or answers why not.
  bool Enter(int p, const std::vector<std::uint8_t>& ticket, bool hello);
  void LeaveVoiceRoom(int p, const std::string& why);
  void Refuse(int p, const std::string& why);
  void Send(int p, const voice::VoiceControl& m);
  void Timers(std::int64_t now);
  /// After a revocation: peers whose ticket died leave their voice room.
  void CheckTickets();

  VoiceServerSettings s_;
  VoiceTickets& tickets_;
  roomnet::Logger logger_;
  roomnet::EnetHostPtr host_;
  std::unique_ptr<roomnet::UnsequencedFanout> fanout_;  ///< on host_
  std::uint16_t port_ = 0;
  std::vector<Peer> peers_;  ///< indexed like the ENet host's peers
  struct Held {
    std::uint32_t offset = 0, size = 0;  ///< the frame as listeners get it, in VoiceRoom::heldBytes
    int sender = 0;
    std::uint8_t group = 0;
  };
  struct VoiceRoom {
    std::vector<int> members;
    std::uint8_t phaseMs = 0;  ///< where in the 20 ms frame its talkers hand frames out
    std::vector<Held> held;    ///< frames waiting for the rest of this round's
    std::vector<std::uint8_t> heldBytes;
    std::int64_t releaseAt = 0;
  };
  /// Each listener of the room gets the held frames it listens to, in one datagram.
  void Forward(VoiceRoom& room);
  /// Forwards what the rooms held, of those whose hold is over (all: every room's).
  void Release(bool all);
  std::unordered_map<std::string, VoiceRoom> rooms_;  ///< by name
  std::uint64_t roomsOpened_ = 0;
  std::vector<VoiceRoom*> holding_;               ///< rooms holding frames; unordered_map nodes stay put
  std::unordered_map<enet_uint32, int> waiting_;  ///< address -> peers connecting or closing
  std::uint64_t seenRevocations_ = 0;
  std::int64_t now_ = 0, nextSweep_ = 0;
  std::int64_t lastService_ = -1, unreadMs_ = 0;  ///< see Service
  int lastWaitMs_ = 0;
  VoiceServerStats stats_;
  voice::VoiceFrame frame_;
};

}  // namespace roomserver
