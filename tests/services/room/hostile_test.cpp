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
  settings.maxPlayers = 4;
  settings.helloTimeoutMs = 1000;
  settings.maxUnadmittedPerAddress = 3;
  StartServer();
  Stranger st(server->port(), 24);
  // 3 s of manual time, a byte from each peer every 100 ms
  const int mostHeld = PumpWith(st, 600);
  // At its cap the address's longest waiter makes way for its newest peer.
  EXPECT_GT(server->stats().waitingEvictions, 0u);
  EXPECT_EQ(server->connectedPlayers(), 0);
  EXPECT_EQ(mostHeld, 3);
  // Peers below the cap, so that nobody makes way: the hello deadline drops them.
  Stranger few(server->port(), 2, "127.0.0.3");
  PumpWith(few, 300);
  EXPECT_GT(server->stats().helloTimeouts, 0u);
  ExpectGoodClientServedAtOnce();
}

// Waiting peers have slots of their own and the longest waiter without a
// hello of the address with the most waiters makes way, so silent peers of
// another address neither take admitted players' slots nor keep new players
// out, however small the server and however fast they reconnect.
TEST_F(HostileTest, SilentPeersNeitherTakePlayersSlotsNorKeepNewPlayersOut) {
  settings.maxPlayers = 6;
  settings.maxUnadmitted = 20;  // more than the 16 spare slots a server of 6 used to have in all
  settings.maxUnadmittedPerAddress = 20;
  settings.helloTimeoutMs = 60000;  // only making way frees a slot here
  StartServer();
  std::vector<TestClient*> in;
  for (int i = 0; i < 3; ++i) in.push_back(&Connect("early" + std::to_string(i)));
  // As many silent peers as there are waiting slots, reconnecting at once when dropped.
  Stranger st(server->port(), 20);
  PumpWith(st, 300);
  EXPECT_EQ(server->waitingPeers(), 20);
  for (int i = 0; i < 3; ++i) {
    TestClient& late = NewClient("late" + std::to_string(i));
    ASSERT_TRUE(late->Connect(Address(), "1.46"));
    bool served = false;
    for (int f = 0; f < 400 && !served; ++f) {
      st.Step(false);
      Pump();
      served = late->clientState() == ClientState::ConnectedToMaster;
    }
    EXPECT_TRUE(served) << "late" << i;
  }
  EXPECT_GT(server->stats().waitingEvictions, 0u);
  EXPECT_EQ(server->connectedPlayers(), 6);
  for (TestClient* c : in) EXPECT_EQ((*c)->clientState(), ClientState::ConnectedToMaster);
  // The server is full: the next player hears so instead of getting no slot.
  TestClient& extra = NewClient("extra");
  ASSERT_TRUE(extra->Connect(Address(), "1.46"));
  bool refused = false;
  for (int f = 0; f < 400 && !refused; ++f) {
    st.Step(false);
    Pump();
    refused = extra.rec.Has("MaxUsersReached");
  }
  EXPECT_TRUE(refused);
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

TEST_F(HostileTest, RoomPropertiesCannotGrowPastTheirLimit) {
  settings.maxRoomPropertiesBytes = 1024;
  StartServer();
  TestClient& a = InRoom("a", "r");
  for (int i = 0; i < 50; ++i) a->SetRoomProperties({{"k" + std::to_string(i), Value(std::string(100, 'x'))}});
  Settle();
  const auto& props = server->FindRoom("r")->settings.customProperties;
  EXPECT_GT(props.size(), 0u);
  EXPECT_LT(props.size(), 10u);  // about 1 KiB of 100-byte values, the rest refused
  // One change bigger than the limit is refused whole.
  a->SetRoomProperties({{"huge", Value(std::string(2000, 'x'))}});
  Settle();
  EXPECT_EQ(server->FindRoom("r")->settings.customProperties.count("huge"), 0u);
  TestClient& good = Connect("good");
  ASSERT_TRUE(good->JoinRoom("r"));
  EXPECT_TRUE(PumpUntil([&] { return good->inRoom(); }, 200));
  EXPECT_EQ(good->room()->customProperties.size(), props.size());
}

TEST_F(HostileTest, PlayerPropertiesAreLimitedEachAndForTheWholeRoom) {
  settings.maxPlayerPropertiesBytes = 512;
  settings.maxPlayersPropertiesBytes = 1024;
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  a->SetLocalPlayerProperties({{"p", Value(std::string(600, 'x'))}});  // over the player's limit
  Settle();
  EXPECT_TRUE(server->FindRoom("r")->slots.at(1).properties.empty());
  a->SetLocalPlayerProperties({{"p", Value(std::string(400, 'x'))}});
  b->SetLocalPlayerProperties({{"p", Value(std::string(400, 'x'))}});
  Settle();
  c->SetLocalPlayerProperties({{"p", Value(std::string(400, 'x'))}});  // over the room's limit
  Settle();
  const roomserver::Room* room = server->FindRoom("r");
  EXPECT_FALSE(room->slots.at(1).properties.empty());
  EXPECT_FALSE(room->slots.at(2).properties.empty());
  EXPECT_TRUE(room->slots.at(3).properties.empty());
  EXPECT_LE(room->PlayersPropertiesBytes(), 1024u);
  TestClient& good = Connect("good");
  ASSERT_TRUE(good->JoinRoom("r"));
  EXPECT_TRUE(PumpUntil([&] { return good->inRoom(); }, 200));
}

TEST_F(HostileTest, BufferedCallsAndSpawnsStopAtTheRoomsByteLimit) {
  settings.maxCachedBytes = 8192;
  settings.callsPerSecond = 1e6;
  settings.callBurst = 1e6;
  StartServer();
  TestClient& a = InRoom("a", "r");
  for (int i = 0; i < 200; ++i) {
    a->RemoteCall(1001, "fill", TargetGroup::OthersBuffered, {Value(std::string(500, 'x'))});
    if (i % 20 == 0) Pump();
  }
  Settle();
  const roomserver::Room* room = server->FindRoom("r");
  EXPECT_LE(room->cacheBytes, 8192u);
  EXPECT_LT(room->cache.size(), 20u);
  a->Instantiate("t", {}, {}, 0, {a->AllocateViewId()}, ValueList{Value(std::string(9000, 'x'))});
  Settle();
  EXPECT_TRUE(server->FindRoom("r")->instantiations.empty());
  TestClient& good = Connect("good");
  ASSERT_TRUE(good->JoinRoom("r"));
  EXPECT_TRUE(PumpUntil([&] { return good->inRoom(); }, 200));
  Settle();
  EXPECT_EQ(good.rec.calls.size(), room->cache.size());
}

TEST_F(HostileTest, RoomsPerServerAreCappedWithAClearError) {
  settings.maxRooms = 3;
  StartServer();
  for (int i = 0; i < 3; ++i) InRoom("u" + std::to_string(i), "r" + std::to_string(i));
  TestClient& late = Connect("late");
  ASSERT_TRUE(late->CreateRoom("r3", {}));
  ASSERT_TRUE(PumpUntil([&] { return late.rec.Has("CreateRoomFailed"); }));
  EXPECT_EQ(late.rec.lastCode, ErrorCode::ServerFull);
  EXPECT_NE(late.rec.lastMessage.find("at most 3 rooms"), std::string::npos) << late.rec.lastMessage;
  ASSERT_TRUE(late->JoinRoom("r0"));
  EXPECT_TRUE(PumpUntil([&] { return late->inRoom(); }, 200));
}

TEST_F(HostileTest, ARoomTooBigForAJoinersMessageRefusesJoinersWithAClearError) {
  settings.maxMessageSize = 1500;
  settings.maxPlayersPropertiesBytes = 1 << 20;
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  a->SetLocalPlayerProperties({{"p", Value(std::string(900, 'x'))}});
  b->SetLocalPlayerProperties({{"p", Value(std::string(900, 'x'))}});
  Settle();
  TestClient& late = Connect("late");
  ASSERT_TRUE(late->JoinRoom("r"));
  ASSERT_TRUE(PumpUntil([&] { return late.rec.Has("JoinRoomFailed"); }));
  EXPECT_NE(late.rec.lastMessage.find("joiner"), std::string::npos) << late.rec.lastMessage;
  ASSERT_TRUE(late->CreateRoom("other", {}));
  EXPECT_TRUE(PumpUntil([&] { return late->inRoom(); }, 200));
}

}  // namespace
}  // namespace roomtest
