/*
 * Keeps one voice client per VoiceNetwork and connects it to the engine around it. Awake enters
 * the instance in a process-wide list, which For searches by engine, and sets the handler for
 * incoming frames. Each Update passes on the current ticket and services the client; heard frames
 * go through Route to the speakers whose talker matches. Recorders send through Send, which keeps
 * the counts. VoiceStartup and VoiceStop check the settings before they touch the connection.
 */
#include "client/voice/voice_network.h"

#include <algorithm>
#include <cstdio>

#include "client/core/debug_tool.h"
#include "client/session/room_connection.h"
#include "client/voice/voice_speaker.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::voice {
namespace {

// Holds handles, so an entry whose component is gone reads as dead and can be swept out in Awake
// or OnDestroy.
std::vector<engine::ComponentHandle<VoiceNetwork>>& Live() {
  static std::vector<engine::ComponentHandle<VoiceNetwork>> all;
  return all;
}

}  // namespace

VoiceNetwork::VoiceNetwork() {
  client_ = std::make_unique<::voice::VoiceClient>(::voice::VoiceClientSettings{}, session::RoomChannelLogger());
}

// A copy (a template instantiated) has its own connection, not yet made.
VoiceNetwork::VoiceNetwork(const VoiceNetwork& o) : Cloneable(o), settings(o.settings), serverAddress(o.serverAddress) {
  // Speakers, counts and engine_ are not copied either; with engine_ null, For cannot find the
  // copy until its own Awake has run.
  client_ = std::make_unique<::voice::VoiceClient>(::voice::VoiceClientSettings{}, session::RoomChannelLogger());
}

VoiceNetwork::~VoiceNetwork() = default;

// If two instances share an engine, the one that woke first is returned.
VoiceNetwork* VoiceNetwork::For(const engine::Engine& engine) {
  for (const auto& h : Live())
    if (VoiceNetwork* v = h.Get(); v && v->engine_ == &engine) return v;
  return nullptr;
}

void VoiceNetwork::Awake() {
  engine_ = &gameObject().scene().engine();
  auto& all = Live();
  std::erase_if(all, [](const auto& h) { return !h.IsAlive(); });
  all.push_back(engine::ComponentHandle<VoiceNetwork>(this));
  client_->SetFrameHandler([this](const ::voice::VoiceFrame& f) { Route(f); });
}

void VoiceNetwork::OnDestroy() {
  client_->Disconnect();
  // No further Update will service the client, so it gets one more turn here to act on the
  // disconnect.
  client_->Service(NowMs());
  std::erase_if(Live(), [this](const auto& h) { return !h.IsAlive() || h.Get() == this; });
}

// Engine seconds become whole milliseconds, so 1.5 gives 1500; before Awake the clock reads 0.
std::int64_t VoiceNetwork::NowMs() const { return engine_ ? std::int64_t(engine_->time().unscaledTime * 1000.0) : 0; }

bool VoiceNetwork::roomOfflineMode() const { return !engine_ || !session::RoomConnection::For(*engine_); }

bool VoiceNetwork::Reconnect() {
  using S = ::voice::VoiceClientState;
  // A connection under way is left alone, and one at the master or leaving uses the client's own
  // Reconnect, with no address lookup. Every other state falls through to a fresh Connect.
  switch (client_->state()) {
    case S::Connecting:
    case S::Authenticating:
    case S::Joining:
    case S::Joined:
      return true;  // on its way or there
    case S::ConnectedToMaster:
    case S::Leaving:
      return client_->Reconnect();
    default:
      break;
  }
  // An address set in the scene wins over the one the room server announces.
  std::string address = serverAddress;
  if (address.empty() && engine_)
    if (auto* conn = session::RoomConnection::For(*engine_)) address = conn->client().voiceServerAddress();
  if (address.empty()) {
    DebugTool::RoomError("voice: no voice server address; the room server runs none (start it with --voice-listen)");
    return false;
  }
  return client_->Connect(address);
}

bool VoiceNetwork::Send(const ::voice::VoiceFrame& f) {
  // A frame the client refuses is not counted, so framesSent does not show how much was recorded.
  if (!client_->SendFrame(f)) return false;
  ++counts_.framesSent;
  return true;
}

void VoiceNetwork::AddSpeaker(VoiceSpeaker* s) {
  std::erase_if(speakers_, [](const auto& h) { return !h.IsAlive(); });
  // Duplicates are not checked: a speaker added twice would receive each frame twice. VoiceSpeaker
  // guards against this with its linked_ flag.
  speakers_.push_back(engine::ComponentHandle<VoiceSpeaker>(s));
}

void VoiceNetwork::RemoveSpeaker(VoiceSpeaker* s) {
  std::erase_if(speakers_, [s](const auto& h) { return !h.IsAlive() || h.Get() == s; });
}

void VoiceNetwork::Route(const ::voice::VoiceFrame& f) {
  // Counted before the search for a speaker, so frames of a talker without a voice object here are
  // included.
  ++counts_.framesHeard;
  ++counts_.framesHeardByGroup[f.group];
  for (const auto& h : speakers_)
    if (VoiceSpeaker* s = h.Get(); s && s->talker() == int(f.talker)) s->Receive(f);
}

void VoiceNetwork::Update() {
  if (engine_) {
    auto* conn = session::RoomConnection::For(*engine_);
    // Set before Service so that this frame's work uses the current ticket; without a room
    // connection an empty one replaces the old.
    client_->SetTicket(conn ? conn->client().voiceTicket() : std::vector<std::uint8_t>{});
  }
  client_->Service(NowMs());
}

std::string VoiceCountsLine(const VoiceCounts& c) {
  char head[96];
  std::snprintf(head, sizeof head, "voice: sent %.1f s, heard %.1f s, frames heard by group:", c.secondsSent(),
                c.secondsHeard());
  std::string out = head;
  // The map yields groups in ascending order, and to_string prints the 8-bit key as a number, not
  // as a character. For example, 150 frames sent read as 3.0 s above, at 0.02 s each.
  for (const auto& [group, n] : c.framesHeardByGroup) out += " " + std::to_string(group) + "=" + std::to_string(n);
  if (c.framesHeardByGroup.empty()) out += " -";
  return out;
}

void VoiceStartup(VoiceNetwork* network) {
  if (!network) return;
  if (!network->settings.workInOfflineMode && network->roomOfflineMode()) return;
  if (!network->settings.autoConnect) return;
  if (network->isJoined())
    network->client().LeaveRoom();
  else
    network->Reconnect();
}

void VoiceStop(VoiceNetwork* network) {
  if (!network) return;
  if (!network->settings.workInOfflineMode && network->roomOfflineMode()) return;
  if (!network->settings.autoDisconnect) return;
  network->client().Disconnect();
}

}  // namespace ferrox::voice
