#pragma once
// Two players "a" and "b", each with its own engine and room client, in the
// room "match" of an in-process room server on loopback; the server and
// both players are pumped frame by frame on one manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "roomnet/room_client.h"
#include "services/room/room_server.h"

namespace roomnet::test {

/// `Player` is made from a user id and has `engine::Engine eng` and
/// `std::unique_ptr<RoomClient> client`.
template <class Player>
class SessionPairFixture : public ::testing::Test {
 protected:
  /// Starts the server, then makes a and b and puts them in "match", a first
  /// (the master). Call it under ASSERT_NO_FATAL_FAILURE.
  void StartBoth() {
    roomserver::RoomServerSettings s;
    s.port = 0;
    server = std::make_unique<roomserver::RoomServer>(s, nullptr);
    ASSERT_TRUE(server->Start());
    a = std::make_unique<Player>("a");
    b = std::make_unique<Player>("b");
    const std::string addr = "127.0.0.1:" + std::to_string(server->port());
    for (Player* p : {a.get(), b.get()}) {
      ASSERT_TRUE(p->client->Connect(addr, "1.46"));
      ASSERT_TRUE(PumpUntil([&] { return p->client->clientState() == ClientState::ConnectedToMaster; }));
      p->client->JoinOrCreateRoom("match", {});
      ASSERT_TRUE(PumpUntil([&] { return p->client->inRoom(); }));
    }
  }
  /// Frames of `frameMs`: the server, then each player's client and engine.
  void Pump(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      now += frameMs;
      server->Service(now);
      for (Player* p : {a.get(), b.get()}) {
        p->client->Service(now);
        p->eng.Step(float(frameMs) / 1000.0f);
      }
    }
  }
  bool PumpUntil(const std::function<bool()>& done, int frames = 300) {
    for (int i = 0; i < frames && !done(); ++i) Pump();
    return done();
  }

  std::unique_ptr<roomserver::RoomServer> server;
  std::unique_ptr<Player> a, b;
  std::int64_t now = 50000;
  int frameMs = 10;
};

}  // namespace roomnet::test
