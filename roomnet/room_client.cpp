/*
 * Runs one client's connection to the room server: connecting, event handling, keep-alive pings,
 * state streaming and the teardown of room state. ENet events are queued by QueueEvent and handled
 * in Service, which then sends whatever pings and streams are due. m_state and m_peer decide which
 * operations are possible, and m_room holds the joined room until ResetRoom clears it. A lost
 * connection passes through HandleTransportLost, which settles the cause before telling the
 * listener.
 */
#include "roomnet/room_client.h"

#include <algorithm>

#include "room/room.pb.h"
#include "roomnet/value.h"

namespace roomnet {

std::int64_t NextStreamWriteMs(std::int64_t nowMs, std::int64_t serverOffsetMs, std::int64_t phaseMs, int sendRate) {
  // Writes fall on the room's phase of the send interval in server time: a
  // room's players send together, so the server relays their updates to each
  // peer in one datagram, and rooms take turns instead of all arriving in the
  // same millisecond. Each estimate of the server clock strays by a
  // millisecond or two from the last (whole-millisecond stamps); phased on it
  // as it is, a room's writes fall in different milliseconds, reach the server
  // in different frames and leave as one datagram per write to every peer.
  // Rounded, the estimate no longer moves with that jitter.
  const std::int64_t interval = std::max<std::int64_t>(1, 1000 / std::max(1, sendRate));
  // A send rate of 1000 gives an interval of 1 ms, and the grain shrinks to 1 with it.
  const std::int64_t grain = std::min(kStreamClockGrainMs, interval);
  // Plain division truncates toward zero, which would round negative offsets the wrong way: -1 / 4
  // is 0, while this gives -1. The offset is negative when the client clock is ahead of the
  // server's.
  const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const std::int64_t offset = floorDiv(serverOffsetMs + grain / 2, grain) * grain;
  const std::int64_t phase = phaseMs % interval;
  const std::int64_t slot = floorDiv(nowMs + offset - phase, interval);
  // The result is later than nowMs by at most one interval. With rate 20, now 5000, offset 1001
  // and phase 10, the interval is 50, the offset rounds to 1000 and the slot is 5990 / 50 = 119,
  // so the write falls due at 120 * 50 + 10 - 1000 = 5010. Offsets 998 to 1001 all give the same
  // answer.
  return (slot + 1) * interval + phase - offset;
}

std::string RoomPlayer::ToString() const {
  std::string s = "#";
  s += std::to_string(actorNumber);
  s += " '";
  s += nickname;
  s += '\'';
  return s;
}

// The pointer refers into the players vector, so it is good only until that list changes.
const RoomPlayer* Room::FindPlayer(int actor) const {
  for (const auto& p : players)
    if (p.actorNumber == actor) return &p;
  return nullptr;
}

RoomClient::RoomClient(RoomListener& listener, RoomClientSettings settings, Logger logger)
    : RoomClient(listener, std::move(settings), nullptr, std::move(logger)) {}

RoomClient::RoomClient(RoomListener& listener, RoomClientSettings settings, std::shared_ptr<ClientHost> host,
                       Logger logger)
    : m_listener(listener), m_settings(std::move(settings)), m_logger(std::move(logger)), m_host(std::move(host)) {
  if (m_settings.sendRate > 0) {
    m_sendRate = m_settings.sendRate;
    m_sendRateSet = true;
  }
  // Without a shared host the client makes its own with a single peer slot, and m_ownsHost makes
  // Service pump and flush it.
  if (!m_host) {
    m_host = std::make_shared<ClientHost>(1);
    m_ownsHost = true;
  }
}

RoomClient::~RoomClient() {
  // Events still queued own their packets, and no later Service will release them.
  for (auto& p : m_inbox)
    if (p.packet) enet_packet_destroy(p.packet);
  if (m_peer) {
    // A shared host can outlive this client, so the peer must not keep a pointer to it.
    m_peer->data = nullptr;
    // A goodbye the server sees at once, instead of waiting for a time-out.
    enet_peer_disconnect_now(m_peer, 0);
  }
}

void RoomClient::Log(LogLevel level, const std::string& text) const {
  if (m_logger) m_logger(level, text);
}

void RoomClient::SetState(ClientState s) {
  if (s == m_state) return;
  Log(LogLevel::Debug, std::string("room client state ") + ToString(m_state) + " -> " + ToString(s));
  m_state = s;
}

// True only in the settled states. While authenticating, joining or leaving it is false, which
// also holds back the pings in Service.
bool RoomClient::isConnectedAndReady() const {
  switch (m_state) {
    case ClientState::ConnectedToMaster:
    case ClientState::JoinedLobby:
    case ClientState::Joined:
      return true;
    default:
      return false;
  }
}

bool RoomClient::Connect(const std::string& hostPort, const std::string& appVersion) {
  // m_peer stays set until the disconnect event has been handled, so a Connect straight after
  // Disconnect is refused.
  if (m_peer || (m_state != ClientState::PeerCreated && m_state != ClientState::Disconnected)) {
    Log(LogLevel::Warning, "Connect ignored: already connected or connecting; call Disconnect first");
    return false;
  }
  m_appVersion = appVersion;
  m_cause = DisconnectCause::None;
  m_refusal = DisconnectCause::None;
  m_wasEstablished = false;
  std::string host;
  std::uint16_t port = 0;
  ENetAddress addr{};
  if (!m_host->ok() || !SplitHostPort(hostPort, host, port) || !ResolveAddress(host, port, addr)) {
    Log(LogLevel::Error, "cannot connect to '" + hostPort + "': not a valid host:port");
    m_cause = DisconnectCause::InvalidAddress;
    // The listener is told from the next Service, since callbacks do not run inside Connect.
    m_failPending = true;
    return false;
  }
  m_serverHost = host;
  m_voicePort = 0;
  // The last argument travels with the connection request, so the server receives the protocol
  // version before any message.
  m_peer = enet_host_connect(m_host->host(), &addr, kChannelCount, kProtocolVersion);
  if (!m_peer) {
    Log(LogLevel::Error, "cannot connect: no free peer slot in the client host");
    m_cause = DisconnectCause::ExceptionOnConnect;
    m_failPending = true;
    return false;
  }
  m_peer->data = this;
  const auto timeout = enet_uint32(std::max(500, m_settings.connectTimeoutMs));
  // Zero keeps ENet's default retry limit. Equal minimum and maximum make the configured time
  // decide; a setting of 100 is raised to 500 ms.
  enet_peer_timeout(m_peer, 0, timeout, timeout);
  SetState(ClientState::ConnectingToServer);
  Log(LogLevel::Info, "connecting to " + hostPort + " as '" + m_settings.nickname + "'");
  return true;
}

void RoomClient::Disconnect() {
  if (!m_peer) return;
  roomproto::ClientMessage bye;
  bye.mutable_bye();
  Send(bye);
  // The delayed form lets the queued bye go out first. The peer remains until its disconnect event
  // arrives, and the Disconnecting state then tells HandleTransportLost that the loss was wanted.
  enet_peer_disconnect_later(m_peer, 0);
  SetState(ClientState::Disconnecting);
  if (m_ownsHost) m_host->Flush();
}

void RoomClient::Vanish() {
  if (!m_peer) return;
  m_peer->data = nullptr;
  // A reset sends nothing and raises no event, so the cleanup of HandleTransportLost is repeated
  // here and the listener gets no callback.
  enet_peer_reset(m_peer);
  m_peer = nullptr;
  for (auto& p : m_inbox)
    if (p.packet) enet_packet_destroy(p.packet);
  m_inbox.clear();
  ResetRoom();
  m_cause = DisconnectCause::DisconnectByClientLogic;
  SetState(ClientState::Disconnected);
}

// The inbox owns the packet from here on; Service, Vanish or the destructor destroys it.
void RoomClient::QueueEvent(const ENetEvent& ev) { m_inbox.push_back({ev.type, ev.packet, ev.data}); }

void RoomClient::Service(std::int64_t nowMs) {
  m_lastNow = nowMs;
  if (m_ownsHost) m_host->Service(0);
  if (m_failPending) {
    // Both the flag and the state are settled before the callback, so the listener may call
    // Connect from inside it.
    m_failPending = false;
    SetState(ClientState::Disconnected);
    m_listener.OnFailedToConnect(m_cause);
  }
  // Events queued by a callback's side effects wait for the next frame.
  for (size_t n = m_inbox.size(); n > 0 && !m_inbox.empty(); --n) {
    Pending ev = m_inbox.front();
    // Taken off the queue before handling: a callback may call Vanish, which destroys every queued
    // packet, and this one is destroyed below. Vanish emptying the queue is also why the loop
    // tests for empty.
    m_inbox.pop_front();
    HandleEvent(ev);
    if (ev.packet) enet_packet_destroy(ev.packet);
  }
  if (m_peer && isConnectedAndReady()) {
    if (nowMs >= m_nextPing) {
      roomproto::ClientMessage ping;
      ping.mutable_ping()->set_client_time(nowMs);
      Send(ping);
      // A quarter of the interval either way: clients that connected together
      // (a whole match) drift apart instead of pinging the server in one burst.
      m_pingJitter = m_pingJitter * 1664525u + 1013904223u;
      const int interval = std::max(1, m_settings.pingIntervalMs);
      // An interval of 1000 gives 750 plus 0 to 500, so 750 to 1250 ms. The shift drops the
      // generator's low bits, which repeat with short periods, and the + 1 keeps the divisor above
      // zero.
      m_nextPing = nowMs + interval - interval / 4 + int((m_pingJitter >> 8) % std::uint32_t(interval / 2 + 1));
    }
    if (inRoom() && nowMs >= m_nextStream) {
      WriteStreams();
      // Computed from the current time rather than the previous due time, so a long frame skips
      // missed slots instead of sending a burst.
      m_nextStream = NextStreamWriteMs(nowMs, m_serverTimeOffset, m_streamPhaseMs, m_sendRate);
    }
  }
  if (m_ownsHost) m_host->Flush();
}

void RoomClient::HandleEvent(const Pending& ev) {
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      m_wasEstablished = true;
      SetState(ClientState::Authenticating);
      // The hello is filled in after this callback, so a nickname, user id or auth values set
      // there are still sent.
      m_listener.OnConnectedToService();
      roomproto::ClientMessage hello;
      auto* h = hello.mutable_hello();
      h->set_protocol_version(kProtocolVersion);
      h->set_app_version(m_appVersion);
      h->set_user_id(m_settings.userId);
      h->set_nickname(m_settings.nickname);
      h->mutable_auth()->set_auth_type(m_settings.auth.authType);
      h->mutable_auth()->set_token(m_settings.auth.token);
      PropertiesToProto(m_settings.auth.parameters, h->mutable_auth()->mutable_parameters());
      Send(hello);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
      HandleTransportLost(ev.data);
      break;
    case ENET_EVENT_TYPE_RECEIVE: {
      roomproto::ServerMessage msg;
      if (!msg.ParseFromArray(ev.packet->data, int(ev.packet->dataLength))) {
        // A message that does not parse is counted and dropped; the connection stays up.
        ++m_stats.undecodable;
        Log(LogLevel::Warning, "dropped an undecodable message from the room server");
        break;
      }
      ++m_stats.messagesIn;
      HandleMessage(msg);
      break;
    }
    default:
      break;
  }
}

void RoomClient::HandleTransportLost(enet_uint32 data) {
  // Read before SetState below replaces the state that holds the answer.
  const bool wanted = m_state == ClientState::Disconnecting;
  const bool established = m_wasEstablished;
  if (m_peer) m_peer->data = nullptr;
  m_peer = nullptr;
  const bool wasInRoom = m_room.has_value();
  ResetRoom();
  // The first match wins: a refusal the server announced, our own Disconnect, the code sent with
  // the disconnect, then silence. With code 0, an established connection gives ServerTimeout and
  // one never established gives ExceptionOnConnect.
  DisconnectCause cause;
  if (m_refusal != DisconnectCause::None)
    cause = m_refusal;
  else if (wanted)
    cause = DisconnectCause::DisconnectByClientLogic;
  else if (data != 0)
    cause = static_cast<DisconnectCause>(data);
  else
    cause = established ? DisconnectCause::ServerTimeout : DisconnectCause::ExceptionOnConnect;
  m_cause = cause;
  SetState(ClientState::Disconnected);
  Log(wanted ? LogLevel::Info : LogLevel::Warning, std::string("disconnected: ") + ToString(cause));
  // The room is already cleared here, so room() returns null inside OnLeftRoom. A wanted
  // disconnect of an established connection skips both failure callbacks, and OnDisconnected comes
  // last in every case.
  if (wasInRoom) m_listener.OnLeftRoom();
  if (!established || m_refusal != DisconnectCause::None) {
    if (m_refusal == DisconnectCause::MaxCcuReached) m_listener.OnMaxUsersReached();
    m_listener.OnFailedToConnect(cause);
  } else if (!wanted) {
    m_listener.OnConnectionFail(cause);
  }
  m_listener.OnDisconnected(cause);
}

bool RoomClient::Send(const roomproto::ClientMessage& msg, bool reliable) {
  if (!m_peer) return false;
  // A limit of 0 means the server has announced none yet, and the check is skipped.
  if (m_maxMessageSize && msg.ByteSizeLong() > m_maxMessageSize) {
    Log(LogLevel::Error, "message of " + std::to_string(msg.ByteSizeLong()) +
                             " bytes not sent: the server takes at most " + std::to_string(m_maxMessageSize));
    return false;
  }
  return SendUnchecked(msg, reliable);
}

bool RoomClient::SendUnchecked(const roomproto::ClientMessage& msg, bool reliable) {
  if (!m_peer) return false;
  ENetPacket* p = EncodePacket(msg, reliable);
  // ENet orders each channel separately, so a reliable message awaiting resend does not hold up
  // stream updates.
  if (!SendPacket(m_peer, reliable ? kReliableChannel : kStreamChannel, p)) return false;
  ++m_stats.messagesOut;
  return true;
}

bool RoomClient::SendRaw(const roomproto::ClientMessage& msg, bool reliable) { return SendUnchecked(msg, reliable); }

bool RoomClient::RequireState(bool ok, const char* op) const {
  if (!ok)
    Log(LogLevel::Warning, std::string(op) + " cannot be called now (client state " + ToString(m_state) +
                               "); wait for the matching callback first");
  return ok;
}

// Leaves m_state to the caller and keeps m_streamed, so registered views stay registered across
// rooms. View counters restart at 1 because 0 means no id, and a zero m_nextStream makes the first
// write in the next room due at once.
void RoomClient::ResetRoom() {
  m_room.reset();
  m_actor = 0;
  m_voiceTicket.clear();
  m_viewOwners.clear();
  m_groups.clear();
  m_nextViewId = 1;
  m_nextSceneViewId = 1;
  m_nextStream = 0;
  m_pendingOp = 0;
}

RoomPlayer* RoomClient::FindPlayerMutable(int actor) {
  if (!m_room) return nullptr;
  for (auto& p : m_room->players)
    if (p.actorNumber == actor) return &p;
  return nullptr;
}

void RoomClient::UpdateMasterFlags() {
  if (!m_room) return;
  for (auto& p : m_room->players) p.isMaster = p.actorNumber == m_room->masterActor;
}

const RoomPlayer* RoomClient::localPlayer() const { return m_room ? m_room->FindPlayer(m_actor) : nullptr; }
const RoomPlayer* RoomClient::masterClient() const {
  return m_room ? m_room->FindPlayer(m_room->masterActor) : nullptr;
}
// The zero test keeps a client without an actor number from matching a room whose masterActor is
// 0.
bool RoomClient::isMasterClient() const { return m_room && m_actor != 0 && m_room->masterActor == m_actor; }

// A recorded owner wins over the one implied by the id. Without a record, view 2003 belongs to
// actor 2003 / 1000 = 2, and view 17 gives 0, which means the master.
int RoomClient::OwnerOf(int viewId) const {
  auto it = m_viewOwners.find(viewId);
  const int owner = it != m_viewOwners.end() ? it->second : viewId / kMaxViewIds;
  // Room views, and views of players gone for good, are the master's (as on the server).
  if (m_room && (owner == 0 || !m_room->FindPlayer(owner))) return m_room->masterActor;
  return owner;
}

void RoomClient::WriteStreams() {
  if (m_streamed.empty()) return;
  roomproto::ClientMessage msg;
  auto* stream = msg.mutable_stream();
  for (int viewId : m_streamed) {
    // Checked on every write, so a change of ownership starts or stops the streaming without
    // touching m_streamed.
    if (!IsMine(viewId)) continue;
    StreamBuffer buf;
    m_listener.OnSerializeWrite(viewId, buf);
    // A view that wrote nothing is left out, and if none wrote anything no message is sent.
    if (buf.empty()) continue;
    auto* vs = stream->add_views();
    vs->set_view_id(viewId);
    for (const auto& v : buf.values()) ToProto(v, vs->add_values());
  }
  if (stream->views_size() == 0) return;
  // Sent unreliably, as the next write brings newer state. The counter counts messages, not views.
  if (Send(msg, false)) ++m_stats.streamsOut;
}

}  // namespace roomnet
