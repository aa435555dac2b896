// RoomClient against the real room server in-process: its connection states,
// callbacks and local refusals.
#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

// Adds nothing to RoomFixture; it only gives these tests their own suite name.
class RoomClientTest : public RoomFixture {};

TEST_F(RoomClientTest, ConnectReportsStatesAndWelcomeInOrder) {
  StartServer();
  TestClient& c = NewClient("u1");
  // Starts with the state before Connect, so Disconnected heads the expected list.
  std::vector<ConnectionState> seen{c->connectionState()};
  ASSERT_TRUE(c->Connect(Address(), "1.46"));
  for (int i = 0; i < 200 && c->clientState() != ClientState::ConnectedToMaster; ++i) {
    // Looks before each frame and notes only changes, so a state that lasts many frames appears
    // once.
    if (c->connectionState() != seen.back()) seen.push_back(c->connectionState());
    Pump();
  }
  // The loop ends as soon as the master is reached, before it could note that state, so the last
  // entry is added here.
  seen.push_back(c->connectionState());
  EXPECT_EQ(seen, (std::vector<ConnectionState>{ConnectionState::Disconnected, ConnectionState::Connecting,
                                                ConnectionState::InitializingApplication, ConnectionState::Connected}));
  EXPECT_EQ(c.rec.events, (std::vector<std::string>{"ConnectedToService", "ConnectedToMaster"}));
  EXPECT_EQ(c->userId(), "u1");
  EXPECT_EQ(server->connectedPlayers(), 1);
}

TEST_F(RoomClientTest, BadAddressFailsAtTheNextService) {
  StartServer();
  TestClient& c = NewClient("u1");
  // The refusal shows at once in the return value, but the callback comes only with a later
  // Service, hence the Pump.
  EXPECT_FALSE(c->Connect("no-port-here", "1.46"));
  Pump();
  EXPECT_TRUE(c.rec.Has("FailedToConnect"));
  EXPECT_EQ(c.rec.lastCause, DisconnectCause::InvalidAddress);
}

TEST_F(RoomClientTest, PoliteDisconnectIsSeenAtOnceByTheServer) {
  StartServer();
  TestClient& c = Connect("u1");
  c->Disconnect();
  // Disconnecting is visible without a frame; Disconnected needs the pumping that follows.
  EXPECT_EQ(c->connectionState(), ConnectionState::Disconnecting);
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_EQ(c->connectionState(), ConnectionState::Disconnected);
  EXPECT_EQ(c->disconnectCause(), DisconnectCause::DisconnectByClientLogic);
  // A disconnect the client asked for is no failure. The server shutdown in the next test reports
  // both ConnectionFail and Disconnected.
  EXPECT_FALSE(c.rec.Has("ConnectionFail"));
  EXPECT_TRUE(PumpUntil([&] { return server->connectedPlayers() == 0; }));
}

TEST_F(RoomClientTest, ServerShutdownIsAConnectionFailWithItsCause) {
  StartServer();
  TestClient& c = Connect("u1");
  server->Shutdown();
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_TRUE(c.rec.Has("ConnectionFail"));
  EXPECT_EQ(c->disconnectCause(), DisconnectCause::DisconnectByServer);
}

TEST_F(RoomClientTest, QuietButAliveClientIsKeptByItsPings) {
  // Must be set before StartServer, which hands the settings to the server.
  settings.peerTimeoutMs = 3000;
  StartServer();
  TestClient& c = Connect("u1");
  // 2000 frames of 5 ms make 10000 ms, over three times the 3000 ms timeout.
  Pump(2000, 5);  // ten seconds of manual time with pings every second
  EXPECT_EQ(c->connectionState(), ConnectionState::Connected);
  EXPECT_EQ(server->stats().timeouts, 0u);
}

TEST_F(RoomClientTest, CountsArriveWithTheWelcome) {
  StartServer();
  InRoom("a", "r1");
  TestClient& b = Connect("b");
  Settle();
  // The new client counts itself: a and b are on the server, but only a is in a room.
  EXPECT_EQ(b->counts().playersOnServer, 2);
  EXPECT_EQ(b->counts().playersInRooms, 1);
  EXPECT_EQ(b->counts().rooms, 1);
}

TEST_F(RoomClientTest, OperationsInTheWrongStateAreRefusedLocally) {
  StartServer();
  TestClient& a = Connect("a");
  // Connected but in no room, so room operations return false; below, b is in a room and may
  // neither create another nor enter the lobby.
  EXPECT_FALSE(a->LeaveRoom());
  EXPECT_FALSE(a->RemoteCall(1001, "x", TargetGroup::All));
  TestClient& b = InRoom("b", "r");
  EXPECT_FALSE(b->CreateRoom("other", {}));
  EXPECT_FALSE(b->JoinLobby());
}

}  // namespace
}  // namespace roomtest
