// The room server and its voice server in one process, with room clients and
// voice clients over loopback ENet, all pumped on one manual clock.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "roomnet/voice/voice_client.h"
#include "services/room/voice_server.h"
#include "tests/roomnet/room_fixture.h"

namespace voicetest {

using namespace roomtest;

/// One player: a game connection and a voice connection, with what it heard.
struct Player {
  TestClient* game = nullptr;
  std::unique_ptr<voice::VoiceClient> voice;
  std::vector<voice::VoiceFrame> heard;
  /// Frames heard, by talker actor.
  std::map<std::uint32_t, int> HeardFrom() const {
    std::map<std::uint32_t, int> n;
    for (const auto& f : heard) ++n[f.talker];
    return n;
  }
};

class VoiceFixture : public RoomFixture {
 protected:
  roomserver::VoiceTickets tickets;
  roomserver::VoiceServerSettings voiceSettings;
  std::unique_ptr<roomserver::VoiceServer> voiceServer;
  std::vector<std::unique_ptr<Player>> players;
  std::vector<std::string> voiceLog;

  void SetUp() override {
    RoomFixture::SetUp();
    StartServer();
    voiceSettings.host = "127.0.0.1";
    voiceSettings.port = 0;
  }

  void StartVoice() {
    voiceServer = std::make_unique<roomserver::VoiceServer>(
        voiceSettings, tickets, [this](LogLevel, std::string_view t) { voiceLog.emplace_back(t); });
    ASSERT_TRUE(voiceServer->Start());
    server->SetVoice(&tickets, voiceServer->port());
  }

  std::string VoiceAddress() const { return "127.0.0.1:" + std::to_string(voiceServer->port()); }

  void PumpAll(int frames = 1, int stepMs = 5) {
    for (int i = 0; i < frames; ++i) {
      Pump(1, stepMs);
      voiceServer->Service(now);
      for (auto& p : players) p->voice->Service(now);
      voiceServer->Service(now);
    }
  }

  bool PumpAllUntil(const std::function<bool()>& done, int maxFrames = 400) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      PumpAll();
    }
    return done();
  }

  /// A player seated in `room` whose voice client has joined its voice room, listening to `group`.
  Player& Talker(const std::string& userId, const std::string& room, std::uint8_t group) {
    auto p = std::make_unique<Player>();
    p->game = &InRoom(userId, room);
    voice::VoiceClientSettings vs;
    vs.userId = userId;
    p->voice = std::make_unique<voice::VoiceClient>(vs);
    Player* raw = p.get();
    p->voice->SetFrameHandler([raw](const voice::VoiceFrame& f) { raw->heard.push_back(f); });
    p->voice->SetTicket((*p->game)->voiceTicket());
    p->voice->SetGlobalAudioGroup(group);
    EXPECT_TRUE(p->voice->Connect(VoiceAddress()));
    players.push_back(std::move(p));
    EXPECT_TRUE(PumpAllUntil([&] { return raw->voice->isJoined(); }))
        << userId << ": " << voice::ToString(raw->voice->state()) << ", ticket of " << raw->voice->ticket().size()
        << " bytes; " << raw->voice->lastRefusal() << "; server: " << (voiceLog.empty() ? "" : voiceLog.back());
    return *raw;
  }

  /// Sends `n` frames of `group` from `p`, a frame per 20 ms.
  void Say(Player& p, std::uint8_t group, int n) {
    for (int i = 0; i < n; ++i) {
      voice::VoiceFrame f;
      f.group = group;
      f.sequence = std::uint16_t(p.voice->stats().framesSent);
      f.payload = {1, 2, 3, std::uint8_t(i)};
      EXPECT_TRUE(p.voice->SendFrame(f));
      PumpAll(4);
    }
    PumpAll(20);
  }
};

}  // namespace voicetest
