// VoiceServer: admission by ticket, voice rooms, forwarding by audio group.
#include "services/room/voice_server.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "roomnet/voice/voice_control.h"
#include "roomnet/voice/voice_frame.h"
#include "services/room/room_server.h"

namespace roomserver {

namespace {
using roomnet::LogLevel;
using Type = voice::VoiceControl::Type;
constexpr int kSweepMs = 100;
constexpr int kMinPongMs = 200;
constexpr enet_uint32 kEnetPingMs = 2000;

const char* ToString(int state) {
  static const char* names[] = {"free", "connecting", "admitted", "in room", "closing"};
  return state >= 0 && state < 5 ? names[state] : "?";
}
}  // namespace

VoiceServer::VoiceServer(VoiceServerSettings settings, VoiceTickets& tickets, roomnet::Logger logger)
    : s_(std::move(settings)), tickets_(tickets), logger_(std::move(logger)) {}

VoiceServer::~VoiceServer() = default;

void VoiceServer::Log(LogLevel level, const std::string& text) const {
  if (logger_) logger_(level, "voice: " + EscapeControl(text));
}

bool VoiceServer::Start() {
  ENetAddress addr{};
  if (!roomnet::ResolveAddress(s_.host, s_.port, addr)) {
    Log(LogLevel::Error, "cannot resolve listen address '" + s_.host + "'");
    return false;
  }
  const std::size_t peers = std::min<std::size_t>(std::size_t(std::max(1, s_.maxPeers)), ENET_PROTOCOL_MAXIMUM_PEER_ID);
  host_.reset(enet_host_create(&addr, peers, roomnet::kChannelCount, 0, 0));
  if (!host_) {
    Log(LogLevel::Error,
        "cannot listen on " + s_.host + ":" + std::to_string(s_.port) + " (address in use or not local)");
    return false;
  }
  roomnet::EnlargeSocketBuffers(host_.get());
  host_->maximumPacketSize = 64 * 1024;
  fanout_ = std::make_unique<roomnet::UnsequencedFanout>(host_.get());
  port_ = host_->address.port;
  if (port_ == 0) {
    ENetAddress bound{};
    if (enet_socket_get_address(host_->socket, &bound) == 0) port_ = bound.port;
  }
  peers_.assign(host_->peerCount, Peer{});
  seenRevocations_ = tickets_.revocations();
  return true;
}

void VoiceServer::Service(std::int64_t nowMs, int waitMs) {
  // Since the last call the socket went unread but for that call's wait;
  // frames that queued meanwhile are let through at the rate they came in.
  unreadMs_ = lastService_ < 0 ? 0 : std::max<std::int64_t>(0, nowMs - lastService_ - lastWaitMs_);
  lastService_ = nowMs;
  lastWaitMs_ = waitMs;
  now_ = nowMs;
  if (!host_) return;
  // The wait watches the socket only: enet_host_service, asked to wait, walks
  // every peer slot twice before and twice after it. A held room due sooner
  // cuts the wait short.
  if (waitMs > 0) {
    std::int64_t wait = waitMs;
    for (const VoiceRoom* room : holding_) wait = std::min(wait, room->releaseAt - nowMs);
    if (wait > 0) {
      pollfd fd{int(host_->socket), POLLIN, 0};
      const auto t0 = std::chrono::steady_clock::now();
      ::poll(&fd, 1, int(wait));
      // The clock passed in was read before the wait; what comes due during it goes out in this call.
      now_ += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  // enet_host_service walks every peer to send; check_events does not. So one
  // service call per pass, and passes only while they come back full (a pass
  // reads at most 256 datagrams): the frame's forwards leave together.
  ENetEvent ev;
  for (int pass = 0; pass < 64; ++pass) {
    const enet_uint32 before = host_->totalReceivedPackets;
    int r = enet_host_service(host_.get(), &ev, 0);
    while (r > 0) {
      const int p = int(ev.peer - host_->peers);
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          OnConnect(ev.peer);
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          OnReceive(p, *ev.packet, ev.channelID);
          enet_packet_destroy(ev.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          if (peers_[std::size_t(p)].state != PeerState::Free) SetState(p, PeerState::Free);
          break;
        default:
          break;
      }
      r = enet_host_check_events(host_.get(), &ev);
    }
    if (host_->totalReceivedPackets - before < 256) break;
  }
  if (tickets_.revocations() != seenRevocations_) CheckTickets();
  if (now_ >= nextSweep_) {
    nextSweep_ = now_ + kSweepMs;
    Timers(now_);
  }
  Release(false);
  enet_host_flush(host_.get());
  stats_.datagramsOut = host_->totalSentPackets;
  stats_.sendDrops = fanout_->datagramsDropped();
}

void VoiceServer::Shutdown() {
  if (!host_) return;
  Release(true);
  for (auto& pr : peers_)
    if (pr.peer && pr.state != PeerState::Free) enet_peer_disconnect(pr.peer, 0);
  enet_host_flush(host_.get());
  stats_.datagramsOut = host_->totalSentPackets;
}

std::size_t VoiceServer::RoomSize(const std::string& room) const {
  auto it = rooms_.find(room);
  return it == rooms_.end() ? 0 : it->second.members.size();
}

void VoiceServer::SetState(int p, PeerState to) {
  Peer& pr = peers_[std::size_t(p)];
  if (pr.state == to) return;
  if (pr.state == PeerState::InRoom) {
    auto it = rooms_.find(pr.seat.room);
    if (it != rooms_.end()) {
      std::erase(it->second.members, p);
      if (it->second.members.empty()) {
        std::erase(holding_, &it->second);  // nobody left to hear what it held
        rooms_.erase(it);
      }
    }
  }
  if (to == PeerState::InRoom) {
    auto [it, opened] = rooms_.try_emplace(pr.seat.room);
    // Rooms opened one after another land 7 ms apart, all 20 used in turn.
    if (opened) it->second.phaseMs = std::uint8_t((roomsOpened_++ * 7) % voice::kVoiceFrameMs);
    it->second.members.push_back(p);
  }
  const auto waiting = [](PeerState s) { return s == PeerState::Connecting || s == PeerState::Closing; };
  if (waiting(pr.state) != waiting(to)) {
    int& n = waiting_[pr.host];
    n += waiting(to) ? 1 : -1;
    if (n <= 0) waiting_.erase(pr.host);
  }
  Log(LogLevel::Debug, pr.address + ": " + ToString(int(pr.state)) + " -> " + ToString(int(to)));
  pr.state = to;
  if (to == PeerState::Free) pr = Peer{};
}

void VoiceServer::OnConnect(ENetPeer* peer) {
  const int p = int(peer - host_->peers);
  if (peers_[std::size_t(p)].state != PeerState::Free) SetState(p, PeerState::Free);
  Peer& pr = peers_[std::size_t(p)];
  pr.peer = peer;
  roomnet::DisableThrottle(peer);
  // Listeners get a datagram every 20 ms and ping us every 2 s, so ENet's own
  // pings every 500 ms would only add datagrams (a quarter of a listener's
  // replies); a dead peer is still found by its unacknowledged pings.
  enet_peer_ping_interval(peer, kEnetPingMs);
  pr.address = roomnet::AddressToString(peer->address);
  pr.host = peer->address.host;
  pr.connectedAt = pr.lastHeard = now_;
  pr.frames = {s_.frameBurst, s_.framesPerSecond, s_.frameBurst, now_};
  pr.controls = {s_.controlBurst, s_.controlsPerSecond, s_.controlBurst, now_};
  ++stats_.connects;
  SetState(p, PeerState::Connecting);
  if (waiting_[pr.host] > s_.maxWaitingPerAddress) {
    // One address cannot hold every slot with hellos it never sends.
    if (stats_.addressCapRefusals++ % 1000 == 0)
      Log(LogLevel::Warning, "refused " + pr.address + ": " + std::to_string(s_.maxWaitingPerAddress) +
                                 " peers of that address are still waiting for their hello (" +
                                 std::to_string(stats_.addressCapRefusals) + " refused so far)");
    enet_peer_reset(peer);
    SetState(p, PeerState::Free);
  }
}

void VoiceServer::OnReceive(int p, const ENetPacket& packet, std::uint8_t channel) {
  Peer& pr = peers_[std::size_t(p)];
  if (pr.state == PeerState::Free || pr.state == PeerState::Closing) return;
  if (channel == roomnet::kStreamChannel) return OnFrame(p, const_cast<ENetPacket&>(packet));
  if (!pr.controls.Take(now_, unreadMs_)) {  // cut before decoding: a flood costs next to nothing
    ++stats_.rateLimitedControls;
    return;
  }
  voice::VoiceControl m;
  std::string error;
  if (!voice::DecodeVoiceControl(packet.data, packet.dataLength, m, error)) {
    if (pr.malformed++ % 1000 == 0) Log(LogLevel::Warning, pr.address + ": " + error);
    ++stats_.malformed;
    return;
  }
  pr.lastHeard = now_;
  OnControl(p, m);
}

void VoiceServer::OnControl(int p, const voice::VoiceControl& m) {
  Peer& pr = peers_[std::size_t(p)];
  if (pr.state == PeerState::Connecting) {
    if (m.type != Type::Hello) return Refuse(p, "say hello first");
    if (m.version != voice::kVoiceProtocolVersion)
      return Refuse(p, "voice protocol " + std::to_string(m.version) + " not served (this server speaks " +
                           std::to_string(voice::kVoiceProtocolVersion) + ")");
    pr.userId = m.text;
    Enter(p, m.ticket, true);
    return;
  }
  switch (m.type) {
    case Type::Join:
      Enter(p, m.ticket, false);
      break;
    case Type::Leave:
      if (pr.state == PeerState::InRoom) LeaveVoiceRoom(p, "left on request");
      break;
    case Type::Listen: {
      if (m.groups.size() > s_.maxListenGroups) {
        auto no = voice::VoiceControl::Of(Type::JoinFailed);
        no.text = "listen to at most " + std::to_string(s_.maxListenGroups) + " groups";
        return Send(p, no);
      }
      pr.listen.reset();
      for (std::uint8_t g : m.groups) pr.listen.set(g);
      break;
    }
    case Type::Ping: {
      // Answered at most every kMinPongMs: a ping flood does not become a pong flood.
      if (now_ - pr.lastPong < kMinPongMs) break;
      pr.lastPong = now_;
      auto pong = voice::VoiceControl::Of(Type::Pong);
      pong.clientTimeMs = m.clientTimeMs;
      pong.serverTimeMs = now_;
      Send(p, pong);
      break;
    }
    default:
      if (pr.malformed++ % 1000 == 0)
        Log(LogLevel::Warning, pr.address + ": unexpected message type " + std::to_string(int(m.type)));
      ++stats_.malformed;
      break;
  }
}

bool VoiceServer::Enter(int p, const std::vector<std::uint8_t>& ticket, bool hello) {
  Peer& pr = peers_[std::size_t(p)];
  const auto seat = tickets_.Find(ticket);
  if (!seat) {
    const std::string why = "this seat is in no game room of this server: join the game room first";
    if (hello) {
      Refuse(p, why);
    } else {
      auto no = voice::VoiceControl::Of(Type::JoinFailed);
      no.text = why;
      Send(p, no);
    }
    return false;
  }
  if (hello) {
    SetState(p, PeerState::Admitted);
    Send(p, voice::VoiceControl::Of(Type::Welcome));
    Log(LogLevel::Info, pr.address + " user '" + pr.userId + "' admitted");
  }
  // A seat talks through one connection: a newer one (a reconnect) takes over.
  if (auto it = rooms_.find(seat->room); it != rooms_.end()) {
    const auto members = it->second.members;
    for (int q : members)
      if (q != p && peers_[std::size_t(q)].seat.actor == seat->actor)
        LeaveVoiceRoom(q, "the seat talks through a newer connection");
  }
  if (pr.state == PeerState::InRoom) SetState(p, PeerState::Admitted);
  pr.ticket = ticket;
  pr.seat = *seat;
  SetState(p, PeerState::InRoom);
  auto ok = voice::VoiceControl::Of(Type::Joined);
  ok.actor = std::uint32_t(seat->actor);
  ok.text = seat->room;
  ok.phaseMs = rooms_[seat->room].phaseMs;
  Send(p, ok);
  return true;
}

void VoiceServer::LeaveVoiceRoom(int p, const std::string& why) {
  Peer& pr = peers_[std::size_t(p)];
  if (pr.state != PeerState::InRoom) return;
  Log(LogLevel::Info, pr.address + " left voice room '" + pr.seat.room + "': " + why);
  SetState(p, PeerState::Admitted);
  pr.ticket.clear();
  auto m = voice::VoiceControl::Of(Type::Left);
  m.text = why;
  Send(p, m);
}

void VoiceServer::Refuse(int p, const std::string& why) {
  Peer& pr = peers_[std::size_t(p)];
  ++stats_.refusals;
  Log(LogLevel::Warning, "refused " + pr.address + (pr.userId.empty() ? "" : " user '" + pr.userId + "'") + ": " + why);
  auto m = voice::VoiceControl::Of(Type::Refused);
  m.text = why;
  Send(p, m);
  SetState(p, PeerState::Closing);
  enet_peer_disconnect_later(pr.peer, 0);
}

void VoiceServer::Send(int p, const voice::VoiceControl& m) {
  std::vector<std::uint8_t> bytes;
  if (!voice::EncodeVoiceControl(m, bytes)) return;
  roomnet::SendPacket(peers_[std::size_t(p)].peer, roomnet::kReliableChannel,
                      enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

void VoiceServer::OnFrame(int p, ENetPacket& packet) {
  Peer& pr = peers_[std::size_t(p)];
  ++stats_.framesIn;
  if (pr.state != PeerState::InRoom) {
    ++stats_.outsideRoom;
    return;
  }
  if (!pr.frames.Take(now_, unreadMs_)) {
    ++stats_.rateLimited;
    return;
  }
  voice::VoiceFrame& f = frame_;  // reused: no allocation per frame
  std::string error;
  if (!voice::DecodeVoiceFrame(packet.data, packet.dataLength, f, error)) {
    if (pr.malformed++ % 1000 == 0) Log(LogLevel::Warning, pr.address + ": " + error);
    ++stats_.malformed;
    return;
  }
  pr.lastHeard = now_;
  auto it = rooms_.find(pr.seat.room);
  if (it == rooms_.end()) return;
  VoiceRoom& room = it->second;
  // The first frame opens the room's hold; the others of its talkers that
  // come meanwhile join it, and at its end each listener gets all of them in
  // one datagram instead of one each. Without a hold they leave at the end
  // of this Service.
  if (room.held.empty()) {
    room.releaseAt = now_ + std::max(0, s_.holdMs);
    holding_.push_back(&room);
  }
  const auto at = room.heldBytes.size();
  room.heldBytes.insert(room.heldBytes.end(), packet.data, packet.data + packet.dataLength);
  // The listener learns who talks from the server, never from the sender.
  const auto actor = std::uint32_t(pr.seat.actor);
  for (int i = 0; i < 4; ++i) room.heldBytes[at + 1 + std::size_t(i)] = std::uint8_t(actor >> (8 * i));
  room.held.push_back(Held{std::uint32_t(at), std::uint32_t(packet.dataLength), p, f.group});
}

void VoiceServer::Forward(VoiceRoom& room) {
  for (int q : room.members) {
    const Peer& listener = peers_[std::size_t(q)];
    if (!fanout_->Begin(listener.peer)) continue;
    for (const Held& h : room.held) {
      if (h.sender == q || (h.group != 0 && !listener.listen.test(h.group))) continue;
      if (fanout_->Add(roomnet::kStreamChannel, {room.heldBytes.data() + h.offset, h.size}))
        ++stats_.deliveries;
      else
        ++stats_.overMtu;
    }
    fanout_->End();
  }
}

void VoiceServer::Release(bool all) {
  std::erase_if(holding_, [&](VoiceRoom* room) {
    if (!all && now_ < room->releaseAt) return false;
    Forward(*room);
    room->held.clear();
    room->heldBytes.clear();
    return true;
  });
  fanout_->Flush();
}

void VoiceServer::CheckTickets() {
  seenRevocations_ = tickets_.revocations();
  for (std::size_t p = 0; p < peers_.size(); ++p) {
    Peer& pr = peers_[p];
    if (pr.state != PeerState::InRoom) continue;
    const auto seat = tickets_.Find(pr.ticket);
    if (!seat) LeaveVoiceRoom(int(p), "the player left game room '" + pr.seat.room + "'");
  }
}

void VoiceServer::Timers(std::int64_t now) {
  for (std::size_t p = 0; p < peers_.size(); ++p) {
    Peer& pr = peers_[p];
    if (pr.state == PeerState::Free) continue;
    const bool waiting = pr.state == PeerState::Connecting || pr.state == PeerState::Closing;
    if ((waiting && now - pr.connectedAt > s_.helloTimeoutMs) || (!waiting && now - pr.lastHeard > s_.peerTimeoutMs)) {
      ++stats_.timeouts;
      Log(LogLevel::Info, pr.address + (waiting ? " sent no accepted hello in time" : " went silent") + ": dropped");
      enet_peer_reset(pr.peer);
      SetState(int(p), PeerState::Free);
    }
  }
}

}  // namespace roomserver
