#pragma once
// VoiceNetwork — the voice layer's live instance in a game: the settings
// flags, the voice client and the routing of what it hears to the speakers
// of the scene's voice objects. A behaviour on a scene object; one per engine
// (the game has one engine, tests one per player). Each frame it follows the
// room connection's seat (its voice ticket) and services the voice client on
// the engine's unscaled clock. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "roomnet/voice/voice_client.h"

namespace engine {
class Engine;
}

namespace ferrox::voice {

class VoiceSpeaker;

/// The flags the voice actions read.
struct VoiceSettings {
  bool autoTransmit = true;        ///< the game sets it false: only the talk button transmits
  bool workInOfflineMode = false;  ///< voice may start while the room service is offline
  bool autoConnect = true;         ///< VoiceStartup may connect
  bool autoDisconnect = true;      ///< VoiceStop may disconnect
};

/// What one player sent and heard (`ferrox play`'s voice columns).
struct VoiceCounts {
  std::uint64_t framesSent = 0, framesHeard = 0;
  std::map<std::uint8_t, std::uint64_t> framesHeardByGroup;
  double secondsSent() const { return double(framesSent) * 0.02; }
  double secondsHeard() const { return double(framesHeard) * 0.02; }
};

/// "voice: sent 3.0 s, heard 5.2 s, frames heard by group: 0=10 70=250" (none: "-").
std::string VoiceCountsLine(const VoiceCounts& c);

class VoiceNetwork : public engine::Cloneable<VoiceNetwork, engine::Behaviour> {
 public:
  VoiceSettings settings;
  /// "host:port" of the voice server; empty: the one the room server announces.
  std::string serverAddress;

  VoiceNetwork();
  VoiceNetwork(const VoiceNetwork& o);
  ~VoiceNetwork() override;

  /// The live instance of `engine`, or null.
  static VoiceNetwork* For(const engine::Engine& engine);

  ::voice::VoiceClient& client() { return *client_; }
  const ::voice::VoiceClient& client() const { return *client_; }
  /// Joined to a voice room (the client's state 8).
  bool isJoined() const { return client_->isJoined(); }
  /// The room service counts as offline while the game has no room connection.
  bool roomOfflineMode() const;
  /// Connects (or connects again) to the voice server; false, logged, when no address is known.
  bool Reconnect();

  /// Sends a recorder's frame; counted when it left.
  bool Send(const ::voice::VoiceFrame& f);
  const VoiceCounts& counts() const { return counts_; }

  // Speakers register so that frames reach the one of their talker.
  void AddSpeaker(VoiceSpeaker* s);
  void RemoveSpeaker(VoiceSpeaker* s);

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::int64_t NowMs() const;
  void Route(const ::voice::VoiceFrame& f);

  std::unique_ptr<::voice::VoiceClient> client_;
  std::vector<engine::ComponentHandle<VoiceSpeaker>> speakers_;
  VoiceCounts counts_;
  engine::Engine* engine_ = nullptr;
};

/// Starts voice on the live instance: only when offline work is allowed or the
/// room service is online, and only with auto-connect; then a joined client
/// leaves its voice room (and joins the current one again), any other connects.
void VoiceStartup(VoiceNetwork* network);
/// Stops voice on the live instance: the same first condition, only with
/// auto-disconnect; then disconnects.
void VoiceStop(VoiceNetwork* network);

}  // namespace ferrox::voice
