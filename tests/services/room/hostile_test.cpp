// Hostile peers on loopback: each attack is repeated for a bounded time, then
// a good client must be served at once.
#include <enet/enet.h>

#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

/// Raw ENet peers from another loopback address that never say hello.
struct Stranger {
  roomnet::EnetHostPtr host;
  std::vector<ENetPeer*> peers;
  ENetAddress server{};

  Stranger(std::uint16_t port, std::size_t count, const char* from = "127.0.0.2") {
    ENetAddress bind{};
    roomnet::ResolveAddress(from, 0, bind);
    host.reset(enet_host_create(&bind, count, roomnet::kChannelCount, 0, 0));
    roomnet::ResolveAddress("127.0.0.1", port, server);
    peers.assign(count, nullptr);
  }
  /// Keeps every peer connected or reconnecting, and sends each a byte of garbage.
  void Step(bool sendGarbage) {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
        for (auto& p : peers)
          if (p == ev.peer) p = nullptr;
    }
    for (auto& p : peers) {
      if (!p) p = enet_host_connect(host.get(), &server, roomnet::kChannelCount, 0);
      if (p && p->state == ENET_PEER_STATE_CONNECTED && sendGarbage) {
        const std::uint8_t junk[] = {0xff, 0xff, 0xff};
        roomnet::SendPacket(p, 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
      }
    }
    enet_host_flush(host.get());
  }
  int Connected() const {
    int n = 0;
    for (auto* p : peers) n += p && p->state == ENET_PEER_STATE_CONNECTED ? 1 : 0;
    return n;
  }
};

class HostileTest : public RoomFixture {
 protected:
  /// Runs the fixture's frames with the stranger's traffic in between.
  /// Returns the most peers of the stranger's address the server let wait at once.
  int PumpWith(Stranger& st, int frames, int garbageEvery = 20) {
    int most = 0;
    ENetAddress from{};
    enet_socket_get_address(st.host->socket, &from);
    for (int i = 0; i < frames; ++i) {
      st.Step(garbageEvery > 0 && i % garbageEvery == 0);
      Pump();
      most = std::max(most, server->waitingPeersOf(from.host));
    }
    return most;
  }
  void ExpectGoodClientServedAtOnce() {
    TestClient& good = NewClient("good");
    ASSERT_TRUE(good->Connect(Address(), "1.46"));
    EXPECT_TRUE(PumpUntil([&] { return good->clientState() == ClientState::ConnectedToMaster; }, 200));
  }
};

TEST_F(HostileTest, PeersThatNeverSayHelloLoseTheirSlotsAndOneAddressHoldsFew) {
  settings.maxPlayers = 4;  // 20 transport slots
  settings.helloTimeoutMs = 1000;
  settings.maxUnadmittedPerAddress = 3;
  StartServer();
  Stranger st(server->port(), 24);
  // 3 s of manual time, a byte from each peer every 100 ms
  const int mostHeld = PumpWith(st, 600);
  EXPECT_GT(server->stats().helloTimeouts, 0u);
  EXPECT_GT(server->stats().addressCapRefusals, 0u);
  EXPECT_EQ(server->connectedPlayers(), 0);
  EXPECT_EQ(mostHeld, 3);
  ExpectGoodClientServedAtOnce();
}

TEST_F(HostileTest, UndecodableMessagesAreWarnedAboutOnceAThousand) {
  StartServer();
  Stranger st(server->port(), 1, "127.0.0.3");
  ASSERT_TRUE(PumpUntil([&] {
    st.Step(false);
    return st.Connected() == 1;
  }));
  const std::uint8_t junk[] = {0xff, 0xff, 0xff};
  for (int burst = 0; burst < 20; ++burst) {
    for (int i = 0; i < 100; ++i)
      roomnet::SendPacket(st.peers[0], 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
    PumpWith(st, 5, 0);
  }
  Settle();
  EXPECT_GE(server->stats().undecodable, 1000u);
  int warnings = 0;
  for (const auto& line : serverLog) warnings += line.find("undecodable") != std::string::npos ? 1 : 0;
  EXPECT_GE(warnings, 1);
  EXPECT_EQ(warnings, 2);
  ExpectGoodClientServedAtOnce();
}

TEST_F(HostileTest, ControlCharactersInPeerTextAreEscapedInTheLog) {
  StartServer();
  TestClient& c = NewClient("u\x1b[2J", "nick\nFORGED warning line\r");
  ASSERT_TRUE(c->Connect(Address(), "1.46"));
  ASSERT_TRUE(PumpUntil([&] { return c->clientState() == ClientState::ConnectedToMaster; }));
  ASSERT_TRUE(c->JoinOrCreateRoom("room\nFORGED", {}));
  ASSERT_TRUE(PumpUntil([&] { return c->inRoom(); }));
  bool sawEscaped = false;
  for (const auto& line : serverLog) {
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    sawEscaped = sawEscaped || line.find("\\x0a") != std::string::npos;
  }
  EXPECT_TRUE(sawEscaped);
  ExpectGoodClientServedAtOnce();
}

}  // namespace
}  // namespace roomtest
