// RoomServer: transport, sessions, limits and timers.
#include "services/room/room_server.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "room/room.pb.h"
#include "services/room/server_messages.h"

namespace roomserver {

namespace {
bool IsControl(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }
}  // namespace

std::string EscapeControl(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (!IsControl(c)) {
      out += c;
      continue;
    }
    out += "\\x";
    out += hex[(unsigned char)c >> 4];
    out += hex[(unsigned char)c & 15];
  }
  return out;
}

using roomnet::DisconnectCause;
using roomnet::ErrorCode;

const char* ToString(SessionState s) {
  switch (s) {
    case SessionState::Free:
      return "free";
    case SessionState::Connecting:
      return "connecting";
    case SessionState::Authenticating:
      return "authenticating";
    case SessionState::OnMaster:
      return "on master";
    case SessionState::InLobby:
      return "in lobby";
    case SessionState::InRoom:
      return "in room";
    case SessionState::Closing:
      return "closing";
  }
  return "?";
}

RoomServer::RoomServer(RoomServerSettings settings, Logger logger, std::unique_ptr<Authenticator> auth)
    : m_settings(std::move(settings)), m_logger(std::move(logger)), m_auth(std::move(auth)) {
  if (!m_auth) m_auth = std::make_unique<NoAuthenticator>();
  if (m_settings.sendRate <= 0) m_settings.sendRate = roomnet::kDefaultSendRate;
  if (m_settings.streamsPerSecond <= 0) m_settings.streamsPerSecond = 3.0 * m_settings.sendRate;
  m_rng.seed(m_settings.randomSeed ? m_settings.randomSeed
                                   : std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

RoomServer::~RoomServer() = default;

void RoomServer::Log(LogLevel level, const std::string& text) const {
  if (!m_logger) return;
  // Log lines carry user ids, nicknames, room names and versions as peers
  // sent them: a control character could end the line and forge the next.
  if (std::none_of(text.begin(), text.end(), [](char c) { return IsControl(c); })) return m_logger(level, text);
  m_logger(level, EscapeControl(text));
}

bool RoomServer::Start() {
  ENetAddress addr{};
  if (!roomnet::ResolveAddress(m_settings.host, m_settings.port, addr)) {
    Log(LogLevel::Error, "cannot resolve listen address '" + m_settings.host + "'");
    return false;
  }
  // Peers waiting for admission have slots of their own, so however many of
  // them there are, admitted players never lack one; the last slot lets a
  // server whose waiting slots are full still say why it refuses.
  m_settings.maxPlayers = std::clamp(m_settings.maxPlayers, 1, int(ENET_PROTOCOL_MAXIMUM_PEER_ID) - 2);
  const int room = int(ENET_PROTOCOL_MAXIMUM_PEER_ID) - 1 - m_settings.maxPlayers;
  if (m_settings.maxUnadmitted > room) {
    Log(LogLevel::Warning, "at most " + std::to_string(room) + " peers can wait for admission beside " +
                               std::to_string(m_settings.maxPlayers) + " players; the waiting cap is lowered from " +
                               std::to_string(m_settings.maxUnadmitted));
    m_settings.maxUnadmitted = room;
  }
  m_settings.maxUnadmitted = std::max(1, m_settings.maxUnadmitted);
  const std::size_t peers = std::size_t(m_settings.maxPlayers) + std::size_t(m_settings.maxUnadmitted) + 1;
  m_host.reset(enet_host_create(&addr, peers, roomnet::kChannelCount, 0, 0));
  if (!m_host) {
    Log(LogLevel::Error, "cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port) +
                             " (address in use or not local)");
    return false;
  }
  // ENet stalls a reliable channel on a packet over its own limit, so that limit
  // only bounds memory; the message limit is enforced (drop and notice) above it.
  roomnet::EnlargeSocketBuffers(m_host.get());
  m_host->maximumPacketSize = std::max<std::size_t>(m_settings.maxMessageSize, 1 << 20);
  m_port = m_host->address.port;
  if (m_port == 0) {
    ENetAddress bound{};
    if (enet_socket_get_address(m_host->socket, &bound) == 0) m_port = bound.port;
  }
  m_sessions.assign(m_host->peerCount, Session{});
  m_streamOut.assign(m_host->peerCount, std::string());
  return true;
}

void RoomServer::Shutdown() {
  if (!m_host) return;
  for (std::size_t i = 0; i < m_sessions.size(); ++i)
    if (m_sessions[i].peer)
      enet_peer_disconnect(m_sessions[i].peer, std::uint32_t(DisconnectCause::DisconnectByServer));
  enet_host_flush(m_host.get());
  Log(LogLevel::Info, "shut down with " + std::to_string(m_connectedPeers) + " peers connected");
}

const Room* RoomServer::FindRoom(const std::string& name) const {
  return const_cast<RoomServer*>(this)->FindRoomMutable(name);
}

Room* RoomServer::FindRoomMutable(const std::string& name) {
  auto it = m_roomsByName.find(name);
  return it == m_roomsByName.end() ? nullptr : Find(it->second);
}

Room* RoomServer::Find(RoomId id) {
  if (!id || id.index >= m_roomSlots.size()) return nullptr;
  RoomEntry& e = m_roomSlots[id.index];
  return e.generation == id.generation ? e.room.get() : nullptr;
}

RoomServer::Session* RoomServer::Find(SessionId id) {
  const int s = IndexOf(id);
  return s < 0 ? nullptr : &m_sessions[std::size_t(s)];
}

int RoomServer::IndexOf(SessionId id) const {
  if (!id || id.index >= m_sessions.size()) return -1;
  const Session& ss = m_sessions[id.index];
  return ss.generation == id.generation && ss.state != SessionState::Free ? int(id.index) : -1;
}

Room* RoomServer::RoomOf(int s) {
  const Session& ss = m_sessions[std::size_t(s)];
  return ss.state == SessionState::InRoom ? Find(ss.room) : nullptr;
}

void RoomServer::SetState(int s, SessionState to) {
  Session& ss = m_sessions[std::size_t(s)];
  const SessionState from = ss.state;
  if (from == to) return;
  Log(LogLevel::Debug,
      "session " + std::to_string(s) + " (" + ss.address + "): " + ToString(from) + " -> " + ToString(to));
  m_authenticated += int(IsAdmitted(to)) - int(IsAdmitted(from));
  m_inRooms += int(to == SessionState::InRoom) - int(from == SessionState::InRoom);
  if (IsUnadmitted(to) != IsUnadmitted(from)) {
    int& n = m_unadmitted[ss.host];
    n += IsUnadmitted(to) ? 1 : -1;
    m_waiting += IsUnadmitted(to) ? 1 : -1;
    if (n <= 0) m_unadmitted.erase(ss.host);
  }
  ss.state = to;
}

void RoomServer::FillCounts(roomproto::Counts* out) const {
  out->set_players_on_server(std::uint32_t(m_authenticated));
  out->set_players_in_rooms(std::uint32_t(m_inRooms));
  out->set_rooms(std::uint32_t(m_roomsByName.size()));
}

void RoomServer::Service(std::int64_t nowMs, int waitMs) {
  m_now = nowMs;
  if (!m_host) return;
  // Every enet_host_service call walks all peers and sends what is queued, so
  // read everything first and only then handle it: the replies of a whole
  // frame leave in one datagram per peer. A pass reads at most 256 datagrams;
  // go on while passes come back full (acks and pings carry no event, so the
  // event count says nothing), so a server that was off the CPU for a while
  // empties its socket instead of letting the kernel drop datagrams.
  using Clock = std::chrono::steady_clock;
  const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  // The wait for traffic watches the socket only: enet_host_service, asked to
  // wait, walks every peer slot twice before and twice after it, which on a
  // server of thousands of slots costs more than the traffic of a frame.
  if (waitMs > 0) WaitForTraffic(waitMs);
  ENetEvent ev;
  m_batch.clear();
  const auto t0 = Clock::now();
  for (int pass = 0; pass < 64; ++pass) {
    PrepareServicePass();
    const enet_uint32 receivedBefore = m_host->totalReceivedPackets;
    int r = enet_host_service(m_host.get(), &ev, 0);
    // ENet stops reading the socket at a peer's connect or disconnect, so
    // a pass that ends on one may have left datagrams (other peers' connects) unread.
    const bool cutShort = r > 0 && (ev.type == ENET_EVENT_TYPE_CONNECT || ev.type == ENET_EVENT_TYPE_DISCONNECT);
    while (r > 0) {
      m_batch.push_back(ev);
      r = enet_host_check_events(m_host.get(), &ev);
    }
    if (!cutShort && m_host->totalReceivedPackets - receivedBefore < 256) break;
  }
  const auto t1 = Clock::now();
  for (ENetEvent& e : m_batch) {
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        OnConnect(e.peer);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        OnReceive(e.peer, e.packet, e.channelID);
        enet_packet_destroy(e.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        OnGone(int(e.peer - m_host->peers), "disconnected");
        break;
      default:
        break;
    }
  }
  const auto t2 = Clock::now();
  Timers(nowMs);
  const auto t3 = Clock::now();
  FlushStreams();
  enet_host_flush(m_host.get());
  const auto t4 = Clock::now();
  m_lastFrame = {us(t1 - t0), us(t2 - t1), us(t3 - t2), us(t4 - t3), m_batch.size()};
}

void RoomServer::PrepareServicePass() {
  // ENet marks its bandwidth limits for recalculation at every connect and
  // disconnect, and once a second sends the result, a reliable command, to
  // every connected peer: under connect churn, thousands of datagrams and
  // their acks in one frame, ahead of its streams. With no bandwidth limit
  // on the host that result is always "unlimited", which every peer has.
  if (m_host->incomingBandwidth == 0 && m_host->outgoingBandwidth == 0) m_host->recalculateBandwidthLimits = 0;
}

void RoomServer::OnConnect(ENetPeer* peer) {
  const int s = int(peer - m_host->peers);
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.state != SessionState::Free) OnGone(s, "replaced");
  const std::uint32_t generation = ss.generation + 1;
  ss = Session{};
  ss.generation = generation;
  ss.peer = peer;
  ss.address = roomnet::AddressToString(peer->address);
  ss.host = peer->address.host;
  ss.lastHeard = m_now;
  ss.connectedAt = m_now;
  ss.calls = {m_settings.callBurst, m_settings.callsPerSecond, m_settings.callBurst, m_now};
  ss.streams = {2 * m_settings.streamsPerSecond, m_settings.streamsPerSecond, 2 * m_settings.streamsPerSecond, m_now};
  ++m_connectedPeers;
  ++m_stats.connects;
  SetState(s, SessionState::Connecting);
  // One address cannot hold everyone's waiting slots with hellos it never
  // sends, and peers that never say hello cannot keep a real client out:
  // when the slots are full, the longest waiter without a hello makes way.
  if (m_unadmitted[ss.host] > m_settings.maxUnadmittedPerAddress && !EvictLongestWaiter(s, ss.host)) {
    if (m_stats.addressCapRefusals++ % 1000 == 0)
      Log(LogLevel::Warning, "refused " + ss.address + ": " + std::to_string(m_settings.maxUnadmittedPerAddress) +
                                 " peers of that address are having their credentials checked (" +
                                 std::to_string(m_stats.addressCapRefusals) + " refused so far)");
    return Drop(s, "refused", DisconnectCause::MaxCcuReached);
  }
  if (m_waiting > m_settings.maxUnadmitted && !EvictLongestWaiter(s, std::nullopt)) {
    if (m_stats.addressCapRefusals++ % 1000 == 0)
      Log(LogLevel::Warning, "refused " + ss.address + ": all " + std::to_string(m_settings.maxUnadmitted) +
                                 " waiting slots hold peers whose credentials are being checked");
    return Drop(s, "refused", DisconnectCause::MaxCcuReached);
  }
  if (m_authenticated >= m_settings.maxPlayers)
    Refuse(s, DisconnectCause::MaxCcuReached, ServerFullText(m_settings.maxPlayers));
}

void RoomServer::Refuse(int s, DisconnectCause cause, const std::string& text) {
  Session& ss = m_sessions[std::size_t(s)];
  ++m_stats.refusals;
  Log(LogLevel::Warning,
      "refused " + ss.address + (ss.userId.empty() ? "" : " user '" + ss.userId + "'") + ": " + text);
  SendTo(s, RefusedMessage(cause, text));
  SetState(s, SessionState::Closing);
  if (ss.peer) enet_peer_disconnect_later(ss.peer, std::uint32_t(cause));
}

void RoomServer::OnGone(int s, const char* why) {
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.state == SessionState::Free) return;
  if (ss.state == SessionState::Authenticating) m_auth->Cancel(IdOf(s));
  if (ss.state == SessionState::InRoom) {
    const Room* room = RoomOf(s);
    RemoveFromRoom(s, room && room->settings.playerTtlMs != 0);
  }
  if (IsAdmitted(ss.state)) {
    auto range = m_users.equal_range(ss.userId);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == IdOf(s)) {
        m_users.erase(it);
        break;
      }
    Log(LogLevel::Info, "user '" + ss.userId + "' ('" + ss.nickname + "') " + why);
  }
  if (ss.peer) --m_connectedPeers;
  SetState(s, SessionState::Free);
  // A new generation at once: ids of the old occupant read as none from here on.
  const std::uint32_t generation = ss.generation + 1;
  ss = Session{};
  ss.generation = generation;
  if (std::size_t(s) < m_streamOut.size()) m_streamOut[std::size_t(s)].clear();
}

bool RoomServer::DecodeClientMessage(const std::uint8_t* data, std::size_t size, roomproto::ClientMessage& out) {
  if (size > std::size_t(INT32_MAX)) return false;
  return out.ParseFromArray(data, int(size));
}

void RoomServer::OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel) {
  const int s = int(peer - m_host->peers);
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.state == SessionState::Free || ss.state == SessionState::Closing) return;
  ++m_stats.messagesIn;
  if (packet->dataLength > m_settings.maxMessageSize) {
    ++m_stats.tooLarge;
    Notice(s, ErrorCode::MessageTooLarge,
           "message of " + std::to_string(packet->dataLength) + " bytes dropped (limit " +
               std::to_string(m_settings.maxMessageSize) + ")");
    return;
  }
  roomproto::ClientMessage msg;
  if (!DecodeClientMessage(packet->data, packet->dataLength, msg)) {
    ++m_stats.undecodable;
    // One line for the first of a peer's, then one per thousand.
    if (ss.undecodable++ % 1000 == 0)
      Log(LogLevel::Warning, "undecodable message from " + ss.address + " dropped (" + std::to_string(ss.undecodable) +
                                 " from this peer so far)");
    return;
  }
  // Only a well-formed message is a sign of life.
  ss.lastHeard = m_now;
  Dispatch(s, msg, channel == roomnet::kStreamChannel);
}

void RoomServer::InjectForTest(int s, const roomproto::ClientMessage& msg, std::int64_t nowMs) {
  if (m_sessions.empty()) m_sessions.resize(8);
  if (m_streamOut.size() < m_sessions.size()) m_streamOut.resize(m_sessions.size());
  if (s < 0 || std::size_t(s) >= m_sessions.size()) return;
  m_now = nowMs;
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.state == SessionState::Free) {
    // A synthetic session without a peer: everything it is sent goes nowhere.
    ++ss.generation;
    ss.calls = ss.streams = {1e9, 1e9, 1e9, nowMs};
    SetState(s, SessionState::Connecting);
  }
  roomproto::ClientMessage copy = msg;
  Dispatch(s, copy, false);
  Timers(nowMs);
  FlushStreams();
}

void RoomServer::Dispatch(int s, roomproto::ClientMessage& msg, bool streamChannel) {
  using Op = roomproto::ClientMessage;
  Session& ss = m_sessions[std::size_t(s)];
  if (msg.op_case() == Op::kHello) return HandleHello(s, msg.hello());
  if (!IsAdmitted(ss.state)) {
    ++m_stats.rejectedOps;
    return;  // nothing but a hello before the hello is answered
  }
  if (msg.op_case() == Op::kPing) {
    roomproto::ServerMessage m;
    m.mutable_pong()->set_client_time(msg.ping().client_time());
    m.mutable_pong()->set_server_time(m_now);
    return SendTo(s, m);
  }
  if (msg.op_case() == Op::kStream) {
    if (!ss.streams.Take(m_now)) {
      ++m_stats.rateLimitedStreams;
      return;
    }
    return HandleStream(s, msg);
  }
  if (streamChannel) return;  // only streams ride the unreliable channel
  if (msg.op_case() != Op::kBye && !ss.calls.Take(m_now)) {
    if (m_stats.rateLimitedCalls++ % 1000 == 0)
      Log(LogLevel::Warning, "user '" + ss.userId + "' exceeds the call rate; excess dropped");
    return;
  }
  switch (msg.op_case()) {
    case Op::kJoinLobby:
      return HandleJoinLobby(s, msg.join_lobby().lobby());
    case Op::kLeaveLobby:
      return HandleLeaveLobby(s);
    case Op::kCreateRoom:
      return HandleCreate(s, msg);
    case Op::kJoinRoom:
      return HandleJoin(s, msg);
    case Op::kJoinRandom:
      return HandleJoinRandom(s, msg);
    case Op::kLeaveRoom:
      return HandleLeave(s, msg.leave_room().will_come_back());
    case Op::kSetProperties:
      return HandleSetProperties(s, msg);
    case Op::kFindFriends:
      return HandleFindFriends(s, msg);
    case Op::kRpc:
      return HandleRpc(s, msg);
    case Op::kInstantiate:
      return HandleInstantiate(s, msg);
    case Op::kDestroy:
      return HandleDestroy(s, msg.destroy().view_id());
    case Op::kRequestOwnership:
      return HandleRequestOwnership(s, msg.request_ownership().view_id());
    case Op::kTransferOwnership:
      return HandleTransferOwnership(s, msg.transfer_ownership().view_id(), msg.transfer_ownership().new_owner());
    case Op::kInterestGroups:
      return HandleInterestGroups(s, msg);
    case Op::kBye:
      return;
    default:
      ++m_stats.rejectedOps;
      return;
  }
}

void RoomServer::HandleHello(int s, const roomproto::Hello& hello) {
  if (m_sessions[std::size_t(s)].state != SessionState::Connecting) return;
  if (hello.protocol_version() != roomnet::kProtocolVersion)
    return Refuse(s, DisconnectCause::InvalidProtocol,
                  "protocol version " + std::to_string(hello.protocol_version()) +
                      " is not spoken here (server speaks " + std::to_string(roomnet::kProtocolVersion) + ")");
  if (m_settings.appVersion != "*" && hello.app_version() != m_settings.appVersion)
    return Refuse(s, DisconnectCause::InvalidAppVersion,
                  "app version '" + hello.app_version() + "' is not served here (server expects '" +
                      m_settings.appVersion + "')");
  if (hello.user_id().size() > 128 || hello.nickname().size() > 128)
    return Refuse(s, DisconnectCause::InvalidAuthentication, "user id or nickname longer than 128 bytes");
  Session& ss = m_sessions[std::size_t(s)];
  ss.userId = hello.user_id();
  ss.nickname = hello.nickname();
  ss.appVersion = hello.app_version();
  SetState(s, SessionState::Authenticating);
  if (auto verdict = m_auth->Begin(IdOf(s), hello, m_now)) Conclude(*verdict);
}

void RoomServer::Conclude(const AuthVerdict& verdict) {
  const int s = IndexOf(verdict.session);
  if (s < 0 || m_sessions[std::size_t(s)].state != SessionState::Authenticating) return;
  if (verdict.refusal) return Refuse(s, verdict.cause, *verdict.refusal);
  if (m_authenticated >= m_settings.maxPlayers)
    return Refuse(s, DisconnectCause::MaxCcuReached, ServerFullText(m_settings.maxPlayers));
  Admit(s);
}

bool RoomServer::EvictLongestWaiter(int except, std::optional<enet_uint32> host) {
  // A refused peer still closing goes first, then the one longest without a hello.
  int pick = -1;
  for (std::size_t i = 0; i < m_sessions.size(); ++i) {
    const Session& ss = m_sessions[i];
    if (int(i) == except || !ss.peer || (host && ss.host != *host)) continue;
    if (ss.state != SessionState::Closing && ss.state != SessionState::Connecting) continue;
    if (pick < 0) {
      pick = int(i);
      continue;
    }
    const Session& best = m_sessions[std::size_t(pick)];
    const bool closing = ss.state == SessionState::Closing, bestClosing = best.state == SessionState::Closing;
    if (closing != bestClosing ? closing : ss.connectedAt < best.connectedAt) pick = int(i);
  }
  if (pick < 0) return false;
  if (m_stats.waitingEvictions++ % 1000 == 0)
    Log(LogLevel::Warning, "waiting slots full: dropped " + m_sessions[std::size_t(pick)].address +
                               ", the longest waiter without a hello, for a new peer (" +
                               std::to_string(m_stats.waitingEvictions) + " so far)");
  Drop(pick, "made way for a new peer", DisconnectCause::DisconnectByServerLogic);
  return true;
}

void RoomServer::WaitForTraffic(int waitMs) {
  pollfd fds[2] = {{int(m_host->socket), POLLIN, 0}, {m_auth->WaitHandle(), POLLIN, 0}};
  ::poll(fds, m_auth->pending() > 0 && fds[1].fd >= 0 ? 2 : 1, waitMs);
}

void RoomServer::Admit(int s) {
  Session& ss = m_sessions[std::size_t(s)];
  if (ss.userId.empty()) {
    static const char* hex = "0123456789abcdef";
    ss.userId = "anon-";
    for (int i = 0; i < 16; ++i) ss.userId += hex[m_rng() & 15];
  }
  SetState(s, SessionState::OnMaster);
  m_users.emplace(ss.userId, IdOf(s));
  Log(LogLevel::Info,
      "user '" + ss.userId + "' ('" + ss.nickname + "') connected from " + ss.address + " (app " + ss.appVersion + ")");
  roomproto::ServerMessage m;
  auto* w = m.mutable_welcome();
  w->set_user_id(ss.userId);
  w->set_server_time(m_now);
  w->set_send_rate(std::uint32_t(m_settings.sendRate));
  w->set_max_message_size(std::uint32_t(m_settings.maxMessageSize));
  if (m_voiceTickets) w->set_voice_port(m_voicePort);
  SendTo(s, m);
  roomproto::Counts counts;
  FillCounts(&counts);
  SendTo(s, CountsMessage(counts));
}

void RoomServer::Timers(std::int64_t now) {
  if (m_auth->pending() > 0) {
    m_verdicts.clear();
    m_auth->Poll(now, m_verdicts);
    for (const AuthVerdict& v : m_verdicts) Conclude(v);
  }
  if (now >= m_nextSweep) {
    m_nextSweep = now + kSweepMs;
    DropSilentPeers(now);
    ExpireRooms(now);
    SendCounts();
  }
  if (now >= m_nextRoomList) {
    m_nextRoomList = now + m_settings.roomListIntervalMs;
    SendLobbyUpdates();
  }
}

void RoomServer::DropSilentPeers(std::int64_t now) {
  for (std::size_t i = 0; i < m_sessions.size(); ++i) {
    Session& ss = m_sessions[i];
    if (!ss.peer) continue;
    if (IsUnadmitted(ss.state) && now - ss.connectedAt > m_settings.helloTimeoutMs) {
      ++m_stats.helloTimeouts;
      Log(LogLevel::Warning,
          "peer " + ss.address + " not admitted within " + std::to_string(m_settings.helloTimeoutMs) + " ms; dropped");
      Drop(int(i), "sent no hello in time", DisconnectCause::InvalidAuthentication);
      continue;
    }
    if (now - ss.lastHeard <= m_settings.peerTimeoutMs) continue;
    ++m_stats.timeouts;
    Log(LogLevel::Warning, "peer " + ss.address + " silent for " + std::to_string(now - ss.lastHeard) + " ms; dropped");
    Drop(int(i), "timed out", DisconnectCause::ClientTimeout);
  }
}

void RoomServer::Drop(int s, const char* why, DisconnectCause cause) {
  ENetPeer* peer = m_sessions[std::size_t(s)].peer;
  OnGone(s, why);
  if (peer) enet_peer_disconnect_now(peer, std::uint32_t(cause));
}

void RoomServer::SendCounts() {
  // Every player hears the counts once an interval, a slice of them at each
  // sweep: thousands of reliable sends (and then their acks) in one frame
  // would hold up that frame's streams.
  const std::size_t slices = std::size_t(std::max(1, m_settings.countsIntervalMs / kSweepMs));
  const std::size_t first = m_countsSlice++ % slices;
  roomnet::EnetPacketPtr p;
  for (std::size_t i = first; i < m_sessions.size(); i += slices) {
    if (!IsAdmitted(m_sessions[i].state)) continue;
    if (!p) {
      roomproto::Counts counts;
      FillCounts(&counts);
      p = roomnet::EncodeOwnedPacket(CountsMessage(counts), true);
    }
    SendPacketTo(int(i), p.get(), roomnet::kReliableChannel);
  }
}

void RoomServer::SendPacketTo(int s, ENetPacket* packet, std::uint8_t channel) {
  Session& ss = m_sessions[std::size_t(s)];
  if (!ss.peer || !packet) return;
  if (enet_peer_send(ss.peer, channel, packet) == 0) ++m_stats.messagesOut;
}

void RoomServer::SendTo(int s, const roomproto::ServerMessage& msg) {
  if (!m_sessions[std::size_t(s)].peer) return;
  roomnet::EnetPacketPtr p = roomnet::EncodeOwnedPacket(msg, true);
  SendPacketTo(s, p.get(), roomnet::kReliableChannel);
}

void RoomServer::SendTo(SessionId id, const roomproto::ServerMessage& msg) {
  if (const int s = IndexOf(id); s >= 0) SendTo(s, msg);
}

void RoomServer::Notice(int s, ErrorCode code, const std::string& text) {
  ++m_stats.rejectedOps;
  SendTo(s, NoticeMessage(code, text));
}

void RoomServer::OpFailed(int s, roomnet::RoomOp op, ErrorCode code, const std::string& text) {
  Log(LogLevel::Info, "user '" + m_sessions[std::size_t(s)].userId + "': " + text);
  SendTo(s, OpFailedMessage(op, code, text));
}

void RoomServer::Broadcast(Room& room, ENetPacket* packet, int exceptActor, std::uint8_t group, std::uint8_t channel) {
  for (auto& [actor, slot] : room.slots) {
    if (actor == exceptActor || slot.inactive) continue;
    if (group != 0 && !slot.groups.count(group)) continue;
    if (const int s = IndexOf(slot.session); s >= 0) SendPacketTo(s, packet, channel);
  }
}

void RoomServer::BroadcastMsg(Room& room, const roomproto::ServerMessage& msg, int exceptActor) {
  roomnet::EnetPacketPtr p = roomnet::EncodeOwnedPacket(msg, true);
  Broadcast(room, p.get(), exceptActor, 0, roomnet::kReliableChannel);
}

}  // namespace roomserver
