/*
 * Runs the voice connection as a state machine over one ENet peer. Connect starts the transport,
 * and Service does the rest: it polls ENet, hands control messages to OnControl and frames to the
 * frame handler, then sends whatever hello, join or ping the state calls for. The held ticket
 * decides how far this gets, since without one the client stays connected but sends no hello.
 * peer_ is null whenever there is no connection, and events of other peers are ignored.
 */
#include "roomnet/voice/voice_client.h"

#include "roomnet/room_client.h"
#include "roomnet/voice/voice_control.h"

namespace voice {

namespace {
using Type = VoiceControl::Type;
using S = VoiceClientState;
}  // namespace

const char* ToString(VoiceClientState s) {
  switch (s) {
    case S::Uninitialized:
      return "uninitialized";
    case S::Disconnected:
      return "disconnected";
    case S::Connecting:
      return "connecting";
    case S::Authenticating:
      return "authenticating";
    case S::ConnectedToMaster:
      return "connected";
    case S::Joining:
      return "joining";
    case S::Leaving:
      return "leaving";
    case S::Disconnecting:
      return "disconnecting";
    case S::Joined:
      return "joined";
  }
  return "?";
}

VoiceClient::VoiceClient(VoiceClientSettings s, roomnet::Logger logger)
    : s_(std::move(s)), logger_(std::move(logger)) {}

// Runs before the members are destroyed, so the peer is reset while its host still exists. A reset
// sends the server nothing.
VoiceClient::~VoiceClient() {
  if (peer_) enet_peer_reset(peer_);
}

void VoiceClient::Log(roomnet::LogLevel l, const std::string& text) const {
  if (logger_) logger_(l, "voice: " + text);
}

// state_ changes before the handler is called, so a handler that reads state() sees the new value.
// Setting the current state again calls nobody.
void VoiceClient::SetState(VoiceClientState to) {
  if (state_ == to) return;
  const auto from = state_;
  state_ = to;
  Log(roomnet::LogLevel::Debug, std::string(ToString(from)) + " -> " + ToString(to));
  if (onState_) onState_(from, to);
}

bool VoiceClient::Connect(const std::string& hostPort) {
  if (state_ == S::Disconnecting && peer_) {
    // A start right after a stop (a scene change) must not wait for the
    // server's goodbye: the goodbye leaves now, the old connection is dropped
    // here, and the server's seat moves to the new one.
    enet_host_flush(host_.get());
    enet_peer_reset(peer_);
    peer_ = nullptr;
    SetState(S::Disconnected);
  }
  if (state_ != S::Uninitialized && state_ != S::Disconnected) {
    Log(roomnet::LogLevel::Warning, std::string("Connect while ") + ToString(state_) + ": disconnect first");
    return false;
  }
  std::string host;
  std::uint16_t port = 0;
  ENetAddress addr{};
  if (!roomnet::SplitHostPort(hostPort, host, port) || !roomnet::ResolveAddress(host, port, addr)) {
    Log(roomnet::LogLevel::Error, "bad voice server address '" + hostPort + "'");
    return false;
  }
  // The host has a single peer slot and is kept for later connections. An old peer must therefore
  // be released before enet_host_connect can find a free slot.
  if (!host_) {
    host_.reset(enet_host_create(nullptr, 1, roomnet::kChannelCount, 0, 0));
    if (!host_) {
      Log(roomnet::LogLevel::Error, "cannot open a socket for voice");
      return false;
    }
  }
  peer_ = enet_host_connect(host_.get(), &addr, roomnet::kChannelCount, 0);
  if (!peer_) {
    Log(roomnet::LogLevel::Error, "cannot start connecting to " + hostPort);
    return false;
  }
  address_ = hostPort;
  refusal_.clear();
  connectStarted_ = -1;  // the caller's clock starts at the next Service
  SetState(S::Connecting);
  return true;
}

bool VoiceClient::Reconnect() {
  if (address_.empty()) {
    Log(roomnet::LogLevel::Warning, "Reconnect before any Connect: connect to a voice server first");
    return false;
  }
  // Already admitted, so no new transport is needed. Clearing deadTicket_ lets a refused ticket be
  // offered once more.
  if (state_ == S::ConnectedToMaster) {
    deadTicket_.clear();
    if (!ticket_.empty()) SendJoin();
    return true;
  }
  return Connect(address_);
}

// A connection still being set up is dropped at once. Otherwise ENet's disconnect handshake runs,
// and Disconnected is reached when Service receives its event.
void VoiceClient::Disconnect() {
  if (!peer_) return;
  if (state_ == S::Connecting) {
    enet_peer_reset(peer_);
    peer_ = nullptr;
    return SetState(S::Disconnected);
  }
  enet_peer_disconnect(peer_, 0);
  SetState(S::Disconnecting);
}

bool VoiceClient::LeaveRoom() {
  if (state_ != S::Joined) {
    Log(roomnet::LogLevel::Warning, std::string("LeaveRoom while ") + ToString(state_) + ": not in a voice room");
    return false;
  }
  Send(VoiceControl::Of(Type::Leave));
  SetState(S::Leaving);
  return true;
}

// In a room or on the way into one, a new ticket sends a fresh Join without a Leave, and an empty
// one leaves. While Connecting or ConnectedToMaster nothing is sent here; Service looks at the
// ticket on its next pass.
void VoiceClient::SetTicket(std::vector<std::uint8_t> ticket) {
  if (ticket == ticket_) return;
  ticket_ = std::move(ticket);
  if (state_ == S::Joined || state_ == S::Joining) {
    if (ticket_.empty()) {
      Send(VoiceControl::Of(Type::Leave));
      SetState(S::Leaving);
    } else {
      SendJoin();
    }
  }
}

void VoiceClient::SetGlobalAudioGroup(std::uint8_t g) {
  if (g == global_) return;
  global_ = g;
  SendListen();
}

// Removals come first, so a group in both lists ends up listened to: remove {0} with add {5}
// leaves 5 as the sole added group.
void VoiceClient::ChangeAudioGroups(const std::vector<std::uint8_t>& remove, const std::vector<std::uint8_t>& add) {
  for (std::uint8_t g : remove) {
    if (g == 0) extra_.clear();
    extra_.erase(g);
  }
  for (std::uint8_t g : add)
    if (g != 0) extra_.insert(g);
  SendListen();
}

// Sends the whole set rather than a change, naming the global group once even if it was also
// added. Outside Joined and Joining nothing is sent, but the set is kept and goes out with the
// next join.
void VoiceClient::SendListen() {
  if (state_ != S::Joined && state_ != S::Joining) return;
  auto m = VoiceControl::Of(Type::Listen);
  if (global_ != 0) m.groups.push_back(global_);
  for (std::uint8_t g : extra_)
    if (g != global_) m.groups.push_back(g);
  Send(m);
}

void VoiceClient::SendHello() {
  auto m = VoiceControl::Of(Type::Hello);
  m.ticket = ticket_;
  m.text = s_.userId;
  Send(m);
  SetState(S::Authenticating);
}

void VoiceClient::SendJoin() {
  auto m = VoiceControl::Of(Type::Join);
  m.ticket = ticket_;
  Send(m);
  SetState(S::Joining);
  // Must follow SetState, because SendListen sends nothing until the state is Joining.
  SendListen();
}

void VoiceClient::Send(const VoiceControl& m) {
  if (!peer_) return;
  // The encoders append to their output, so the shared buffer has to be emptied first.
  scratch_.clear();
  if (!EncodeVoiceControl(m, scratch_)) return;
  roomnet::SendPacket(peer_, roomnet::kReliableChannel,
                      enet_packet_create(scratch_.data(), scratch_.size(), ENET_PACKET_FLAG_RELIABLE));
}

// Frames go unsequenced and without the reliable flag, so a lost one is not resent and does not
// hold up those behind it. A frame is counted once SendPacket has accepted it.
bool VoiceClient::SendFrame(const VoiceFrame& f) {
  if (state_ != S::Joined) return false;
  scratch_.clear();
  if (!EncodeVoiceFrame(f, scratch_)) return false;
  if (!roomnet::SendPacket(peer_, roomnet::kStreamChannel,
                           enet_packet_create(scratch_.data(), scratch_.size(), ENET_PACKET_FLAG_UNSEQUENCED)))
    return false;
  ++stats_.framesSent;
  return true;
}

// Forgets the peer without resetting it: on a disconnect event ENet has already done so, and the
// timeout path in Service resets it first. The clock samples go too, as the next connection may
// reach another server. SetState comes last so that its handler sees the cleared fields.
void VoiceClient::Drop(const std::string& why) {
  if (!why.empty()) Log(roomnet::LogLevel::Info, why);
  peer_ = nullptr;
  room_.clear();
  actor_ = 0;
  clock_.Reset();
  SetState(S::Disconnected);
}

void VoiceClient::OnControl(const VoiceControl& m) {
  switch (m.type) {
    case Type::Welcome:
      // The hello's ticket seats us too: Joined follows.
      if (state_ == S::Authenticating) SetState(S::Joining);
      break;
    case Type::Refused:
      // The state stays as it is; if the server then closes the connection, the disconnect branch
      // in Service logs this text.
      refusal_ = m.text;
      deadTicket_ = ticket_;
      Log(roomnet::LogLevel::Warning, "refused: " + m.text);
      break;
    case Type::Joined:
      room_ = m.text;
      actor_ = int(m.actor);
      // The remainder keeps the phase inside one frame: with 20 ms frames, 27 becomes 7.
      phaseMs_ = m.phaseMs % kVoiceFrameMs;
      SetState(S::Joined);
      // For a seat gained through the hello this is the first Listen, since nothing sent one while
      // authenticating.
      SendListen();
      nextPing_ = now_;  // the frame grid waits for the server's clock
      Log(roomnet::LogLevel::Info, "joined voice room '" + room_ + "' as " + std::to_string(actor_));
      break;
    case Type::JoinFailed:
      refusal_ = m.text;
      // The failure condemns the ticket just while a Join is pending; in other states it is
      // recorded and logged.
      if (state_ == S::Joining) {
        deadTicket_ = ticket_;
        SetState(S::ConnectedToMaster);
      }
      Log(roomnet::LogLevel::Warning, "join refused: " + m.text);
      break;
    case Type::Left:
      // Our own Leave may join again; a seat that ended may not. While a Join
      // is on its way the Left is an earlier seat's (a move between game
      // rooms): the Join's answer decides about the ticket we hold now.
      if (state_ != S::Leaving) {
        refusal_ = m.text;
        if (state_ != S::Joining) deadTicket_ = ticket_;
      }
      room_.clear();
      actor_ = 0;
      if (state_ == S::Joined || state_ == S::Leaving) SetState(S::ConnectedToMaster);
      break;
    case Type::Pong: {
      // The pong returns our own send time, so no list of open pings is needed. Sent at 1000,
      // stamped 5020 and received at 1040, it gives a round trip of 40 and an offset of 5020 + 20
      // - 1040 = 4000.
      clock_.Add(m.clientTimeMs, m.serverTimeMs, now_);
      break;
    }
    default:
      break;
  }
}

// The phase is in server time, so without an offset estimate there is no due time to give. The
// last argument is a rate: 1000 / 20 = 50 frames a second.
std::optional<std::int64_t> VoiceClient::NextFrameDueMs(std::int64_t nowMs) const {
  const auto offset = clock_.offsetMs();
  if (state_ != S::Joined || !offset) return std::nullopt;
  // Rounded as the game's stream writes are, so that the clock estimates'
  // millisecond jitter does not scatter a room's talkers.
  return roomnet::NextStreamWriteMs(nowMs, *offset, phaseMs_, 1000 / kVoiceFrameMs);
}

void VoiceClient::SendPing() {
  auto m = VoiceControl::Of(Type::Ping);
  m.clientTimeMs = now_;
  Send(m);
}

void VoiceClient::Service(std::int64_t nowMs) {
  // Stored before polling, because OnControl and SendPing read now_ as the current time.
  now_ = nowMs;
  if (!host_) return;
  ENetEvent ev;
  // A timeout of 0 makes the poll return at once when nothing is waiting, so the caller's frame is
  // not held up.
  while (host_ && enet_host_service(host_.get(), &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (ev.peer != peer_) break;
        roomnet::DisableThrottle(peer_);
        nextPing_ = now_ + s_.pingIntervalMs;
        // Without a ticket the state stays Connecting although the transport is up; the check
        // after the loop sends the hello once a ticket arrives.
        if (!ticket_.empty()) SendHello();
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        if (ev.peer == peer_) {
          if (ev.channelID == roomnet::kStreamChannel) {
            VoiceFrame f;
            std::string error;
            if (DecodeVoiceFrame(ev.packet->data, ev.packet->dataLength, f, error)) {
              ++stats_.framesHeard;
              if (state_ == S::Joined && onFrame_) onFrame_(f);
            } else {
              ++stats_.undecodable;
            }
          } else {
            VoiceControl m;
            std::string error;
            if (DecodeVoiceControl(ev.packet->data, ev.packet->dataLength, m, error))
              OnControl(m);
            else
              ++stats_.undecodable;
          }
        }
        // ENet hands a received packet over to the receiver, so it is destroyed here whichever
        // peer sent it, and not before decoding has finished with its data.
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (ev.peer == peer_)
          Drop(state_ == S::Disconnecting ? ""
                                          : (refusal_.empty() ? "voice server connection lost"
                                                              : "voice server closed the connection: " + refusal_));
        break;
      default:
        break;
    }
  }
  // A disconnect event in the loop may have cleared peer_, which the code below dereferences.
  if (!peer_) return;
  if (connectStarted_ < 0) connectStarted_ = now_;
  // The timeout covers the transport alone: a connected peer that waits for a ticket may wait
  // indefinitely.
  if (state_ == S::Connecting && peer_->state != ENET_PEER_STATE_CONNECTED &&
      now_ - connectStarted_ > s_.connectTimeoutMs) {
    enet_peer_reset(peer_);
    return Drop("no answer from voice server " + address_);
  }
  if (state_ == S::Connecting && peer_->state == ENET_PEER_STATE_CONNECTED && !ticket_.empty()) SendHello();
  // Comparing with deadTicket_ keeps a refused ticket from being offered again on each Service; a
  // different ticket is tried at once.
  if (state_ == S::ConnectedToMaster && autoJoin_ && !ticket_.empty() && ticket_ != deadTicket_) SendJoin();
  const bool admitted = state_ != S::Connecting && state_ != S::Disconnecting && state_ != S::Disconnected;
  if (admitted && now_ >= nextPing_) {
    // Until four answers are in, pings follow the shorter interval, so the offset estimate soon
    // has several round trips to choose from.
    const bool clockNew = state_ == S::Joined && clock_.samples() < 4;
    nextPing_ = now_ + (clockNew ? s_.firstPingsMs : s_.pingIntervalMs);
    SendPing();
  }
  enet_host_flush(host_.get());
}

}  // namespace voice
