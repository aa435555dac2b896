#include "room_fixture.h"

namespace roomtest {
namespace {

class ConnectionTest : public RoomFixture {};

TEST_F(ConnectionTest, ConnectReportsStatesAndWelcomeInOrder) {
  StartServer();
  TestClient& c = NewClient("u1");
  std::vector<ConnectionState> seen{c->connectionState()};
  ASSERT_TRUE(c->Connect(Address(), "1.46"));
  for (int i = 0; i < 200 && c->clientState() != ClientState::ConnectedToMaster; ++i) {
    if (c->connectionState() != seen.back()) seen.push_back(c->connectionState());
    Pump();
  }
  seen.push_back(c->connectionState());
  EXPECT_EQ(seen, (std::vector<ConnectionState>{ConnectionState::Disconnected, ConnectionState::Connecting,
                                                 ConnectionState::InitializingApplication, ConnectionState::Connected}));
  EXPECT_EQ(c.rec.events, (std::vector<std::string>{"ConnectedToService", "ConnectedToMaster"}));
  EXPECT_EQ(c->userId(), "u1");
  EXPECT_EQ(server->connectedPlayers(), 1);
}

TEST_F(ConnectionTest, EmptyUserIdGetsAUniqueOneFromTheServer) {
  StartServer();
  TestClient& a = Connect("");
  TestClient& b = Connect("");
  EXPECT_FALSE(a->userId().empty());
  EXPECT_NE(a->userId(), b->userId());
}

struct RefusalCase {
  const char* name;
  std::string appVersion;
  int maxPlayers;
  DisconnectCause cause;
  const char* textPart;
  bool maxUsersCallback;
};

class RefusalTest : public RoomFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedClientLearnsTheCause) {
  const RefusalCase& rc = GetParam();
  settings.maxPlayers = rc.maxPlayers;
  StartServer();
  if (rc.maxPlayers == 1) Connect("first");
  TestClient& c = NewClient("late");
  ASSERT_TRUE(c->Connect(Address(), rc.appVersion));
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_EQ(c->disconnectCause(), rc.cause);
  EXPECT_TRUE(c.rec.Has("FailedToConnect"));
  EXPECT_FALSE(c.rec.Has("ConnectedToMaster"));
  EXPECT_EQ(c.rec.Has("MaxUsersReached"), rc.maxUsersCallback);
  EXPECT_EQ(c->connectionState(), ConnectionState::Disconnected);
  bool logged = false;
  for (const auto& l : serverLog) logged = logged || (l.find("refused") != std::string::npos && l.find(rc.textPart) != std::string::npos);
  EXPECT_TRUE(logged) << "server log should say why";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest,
                         ::testing::Values(RefusalCase{"AppVersion", "1.45", 10, DisconnectCause::InvalidAppVersion, "app version '1.45'", false},
                                           RefusalCase{"ServerFull", "1.46", 1, DisconnectCause::MaxCcuReached, "MAX CCU REACHED", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, BadAddressFailsAtTheNextService) {
  StartServer();
  TestClient& c = NewClient("u1");
  EXPECT_FALSE(c->Connect("no-port-here", "1.46"));
  Pump();
  EXPECT_TRUE(c.rec.Has("FailedToConnect"));
  EXPECT_EQ(c.rec.lastCause, DisconnectCause::InvalidAddress);
}

TEST_F(ConnectionTest, PoliteDisconnectIsSeenAtOnceByTheServer) {
  StartServer();
  TestClient& c = Connect("u1");
  c->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_EQ(c->disconnectCause(), DisconnectCause::DisconnectByClientLogic);
  EXPECT_FALSE(c.rec.Has("ConnectionFail"));
  EXPECT_TRUE(PumpUntil([&] { return server->connectedPlayers() == 0; }));
}

TEST_F(ConnectionTest, ServerShutdownIsAConnectionFailWithItsCause) {
  StartServer();
  TestClient& c = Connect("u1");
  server->Shutdown();
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_TRUE(c.rec.Has("ConnectionFail"));
  EXPECT_EQ(c->disconnectCause(), DisconnectCause::DisconnectByServer);
}

TEST_F(ConnectionTest, QuietButAliveClientIsKeptByItsPings) {
  settings.peerTimeoutMs = 3000;
  StartServer();
  TestClient& c = Connect("u1");
  Pump(2000, 5);  // ten seconds of manual time with pings every second
  EXPECT_EQ(c->connectionState(), ConnectionState::Connected);
  EXPECT_EQ(server->stats().timeouts, 0u);
}

TEST_F(ConnectionTest, CountsArriveWithTheWelcome) {
  StartServer();
  InRoom("a", "r1");
  TestClient& b = Connect("b");
  Settle();
  EXPECT_EQ(b->counts().playersOnServer, 2);
  EXPECT_EQ(b->counts().playersInRooms, 1);
  EXPECT_EQ(b->counts().rooms, 1);
}

}  // namespace
}  // namespace roomtest
