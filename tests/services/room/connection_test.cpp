/*
 * Runs a room server in process and checks who gets a connection, what a refused client is told,
 * and how joins and leaves affect the other peers. Most tests use the fixture's clients and wait
 * with PumpUntil for a recorded event or a state. Two tests need control below that level and use
 * a bare ENet host, whose events they drain by hand between pumps. Limits and the authenticator
 * are put in `settings` and `auth` before StartServer is called.
 */
#include "tests/roomnet/room_fixture.h"

#include <chrono>
#include <thread>

namespace roomtest {
namespace {

class ConnectionTest : public RoomFixture {};

// Two clients are needed: one alone would show that an id was assigned, but not that it is unique.
TEST_F(ConnectionTest, EmptyUserIdGetsAUniqueOneFromTheServer) {
  StartServer();
  TestClient& a = Connect("");
  TestClient& b = Connect("");
  EXPECT_FALSE(a->userId().empty());
  EXPECT_NE(a->userId(), b->userId());
}

// One row of the refusal table. `maxPlayers` also steers the set-up, as a value of 1 makes the
// test fill the server first. `cause` is what the client must see, while `textPart` is looked for
// in the server's log.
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
  // Takes the only place, so that the client under test finds the server full.
  if (rc.maxPlayers == 1) Connect("first");
  TestClient& c = NewClient("late");
  ASSERT_TRUE(c->Connect(Address(), rc.appVersion));
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("Disconnected"); }));
  EXPECT_EQ(c->disconnectCause(), rc.cause);
  EXPECT_TRUE(c.rec.Has("FailedToConnect"));
  EXPECT_FALSE(c.rec.Has("ConnectedToMaster"));
  // Compared with the row and not just expected, so the version refusal also proves that this
  // callback stays silent.
  EXPECT_EQ(c.rec.Has("MaxUsersReached"), rc.maxUsersCallback);
  EXPECT_EQ(c->connectionState(), ConnectionState::Disconnected);
  // One single line must hold both "refused" and the reason; the two words in separate lines do
  // not count.
  bool logged = false;
  for (const auto& l : serverLog)
    logged = logged || (l.find("refused") != std::string::npos && l.find(rc.textPart) != std::string::npos);
  EXPECT_TRUE(logged) << "server log should say why";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest,
                         ::testing::Values(RefusalCase{"AppVersion", "1.45", 10, DisconnectCause::InvalidAppVersion,
                                                       "app version '1.45'", false},
                                           RefusalCase{"ServerFull", "1.46", 1, DisconnectCause::MaxCcuReached,
                                                       "MAX CCU REACHED", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer of another protocol generation: a bare ENet client that says hello
// with its own version number.
TEST_F(ConnectionTest, OtherProtocolVersionIsRefusedWithItsCause) {
  StartServer();
  // A null address makes this a client-side host, here with room for one peer and no bandwidth
  // limits.
  EnetHostPtr host(enet_host_create(nullptr, 1, kChannelCount, 0, 0));
  ASSERT_TRUE(host);
  ENetAddress addr{};
  ASSERT_TRUE(ResolveAddress("127.0.0.1", server->port(), addr));
  ENetPeer* peer = enet_host_connect(host.get(), &addr, kChannelCount, 0);
  ASSERT_NE(peer, nullptr);
  roomproto::ServerMessage refused;
  enet_uint32 closeData = 0;
  bool closed = false;
  // Server and client share this thread, so they take turns: one pump, then whatever has arrived.
  // The 400 turns only end a run in which the server never closes.
  for (int i = 0; i < 400 && !closed; ++i) {
    Pump();
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        roomproto::ClientMessage hello;
        // The hello waits for ENet's connect event. Everything in it but the version is ordinary,
        // so the version is what gets it refused.
        hello.mutable_hello()->set_protocol_version(kProtocolVersion + 1);
        hello.mutable_hello()->set_app_version("1.46");
        hello.mutable_hello()->set_user_id("future");
        SendPacket(peer, kReliableChannel, EncodePacket(hello, true));
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        roomproto::ServerMessage m;
        if (m.ParseFromArray(ev.packet->data, int(ev.packet->dataLength)) && m.has_refused()) refused = m;
        // ENet leaves a received packet to the caller, who has to free it; it is parsed before
        // that.
        enet_packet_destroy(ev.packet);
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        closed = true;
        // The number the other side gave with its disconnect. The cause is sent twice, in the
        // refusal message and here, and the checks below want both to agree.
        closeData = ev.data;
      }
    }
  }
  ASSERT_TRUE(closed) << "the server should close the connection";
  ASSERT_TRUE(refused.has_refused());
  EXPECT_EQ(refused.refused().cause(), std::uint32_t(DisconnectCause::InvalidProtocol));
  EXPECT_NE(refused.refused().message().find("protocol version 2"), std::string::npos) << refused.refused().message();
  EXPECT_EQ(closeData, std::uint32_t(DisconnectCause::InvalidProtocol));
  EXPECT_EQ(server->connectedPlayers(), 0);
}

// ENet, told of every connect and disconnect, would once a second send all
// connected peers a reliable bandwidth-limit command (which, for a host
// without limits, changes nothing): under connect churn thousands of
// datagrams in one frame, ahead of the streams. A peer that receives one
// resets its send window, so a window set aside shows whether one came.
TEST_F(ConnectionTest, ConnectsAndDisconnectsSendTheOtherPeersNothing) {
  StartServer();
  EnetHostPtr host(enet_host_create(nullptr, 1, kChannelCount, 0, 0));
  ASSERT_TRUE(host);
  ENetAddress addr{};
  ASSERT_TRUE(ResolveAddress("127.0.0.1", server->port(), addr));
  ENetPeer* watcher = enet_host_connect(host.get(), &addr, kChannelCount, 0);
  ASSERT_NE(watcher, nullptr);
  bool welcomed = false, closed = false;
  // The fixture's pump does not service this bare host, so each wait below calls this as well;
  // otherwise the watcher would neither say hello nor handle a command sent to it.
  auto serviceWatcher = [&] {
    ENetEvent ev;
    while (enet_host_service(host.get(), &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        roomproto::ClientMessage hello;
        hello.mutable_hello()->set_protocol_version(kProtocolVersion);
        hello.mutable_hello()->set_app_version("1.46");
        hello.mutable_hello()->set_user_id("watcher");
        SendPacket(watcher, kReliableChannel, EncodePacket(hello, true));
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        roomproto::ServerMessage m;
        if (m.ParseFromArray(ev.packet->data, int(ev.packet->dataLength)) && m.has_welcome()) welcomed = true;
        enet_packet_destroy(ev.packet);
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        closed = true;
      }
    }
  };
  ASSERT_TRUE(PumpUntil([&] {
    serviceWatcher();
    return welcomed;
  }));
  // Without bandwidth limits a bandwidth-limit command sets the window to the maximum, 65536. Half
  // of that, 32768, is thus a value that such a command would visibly overwrite. It is set after
  // the welcome, when the handshake is over and no longer touches the window.
  const enet_uint32 setAside = ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE / 2;
  watcher->windowSize = setAside;
  for (int i = 0; i < 3; ++i) {
    TestClient& c = Connect("churn" + std::to_string(i));
    c->Disconnect();
    ASSERT_TRUE(PumpUntil([&] {
      serviceWatcher();
      // The watcher itself is the one player left. Waiting for this makes each round a full
      // connect and disconnect as the server sees it.
      return server->connectedPlayers() == 1;
    }));
  }
  // ENet's bandwidth pass runs on its own clock, once a second of real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    Pump();
    serviceWatcher();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Settle();
  // A last read, so that a command still on its way is handled before the window is checked.
  serviceWatcher();
  // Checked as well because the window of a lost connection would say nothing about commands.
  EXPECT_FALSE(closed);
  EXPECT_EQ(watcher->windowSize, setAside) << "the server sent the watcher a bandwidth-limit command";
}

// ENet hands over one connect per socket read; a server that read once a
// frame admitted one player per frame however many were waiting.
TEST_F(ConnectionTest, ClientsConnectingAtOnceAreAllAdmittedWithinAFewFrames) {
  // All 24 connects are started before the first pump, so they are waiting together when the
  // server first reads.
  StartServer();
  std::vector<TestClient*> all;
  for (int i = 0; i < 24; ++i) {
    all.push_back(&NewClient("rush" + std::to_string(i)));
    ASSERT_TRUE((*all.back())->Connect(Address(), "1.46"));
  }
  int frames = 0;
  auto admitted = [&] {
    return std::all_of(all.begin(), all.end(),
                       [](TestClient* c) { return (*c)->clientState() == ClientState::ConnectedToMaster; });
  };
  // The cap of 100 only ends a broken run. The real limit is the 8 frames below: at one admission
  // per frame, 24 clients would need at least 24.
  while (!admitted() && frames < 100) {
    Pump();
    ++frames;
  }
  EXPECT_TRUE(admitted());
  EXPECT_LE(frames, 8) << "frames until 24 clients were admitted";
  EXPECT_EQ(server->connectedPlayers(), 24);
}

/// Stands in for a token check against the account server.
struct TokenAuthenticator : roomserver::Authenticator {
  // An empty optional admits; a string refuses and is the message the client receives. User "u1"
  // passes with type "token" and token "token-of-u1", and fails with "token-of-u2".
  std::optional<std::string> Check(const roomproto::Hello& h) override {
    if (h.auth().auth_type() == "token" && h.auth().token() == "token-of-" + h.user_id()) return std::nullopt;
    return "user '" + h.user_id() + "' has no valid token";
  }
};

TEST_F(ConnectionTest, AuthenticatorDecidesAndARefusalReachesTheClient) {
  auth = std::make_unique<TokenAuthenticator>();
  StartServer();
  TestClient& bad = NewClient("u1", "", {.authType = "token", .token = "token-of-u2", .parameters = {}});
  ASSERT_TRUE(bad->Connect(Address(), "1.46"));
  ASSERT_TRUE(PumpUntil([&] { return bad.rec.Has("Disconnected"); }));
  // Compares the whole list, which fixes the order as well: the specific callback comes before the
  // general failure and the disconnect, and the client is never reported as connected to the
  // master.
  EXPECT_EQ(bad.rec.events, (std::vector<std::string>{"ConnectedToService", "CustomAuthenticationFailed",
                                                      "FailedToConnect", "Disconnected"}));
  EXPECT_EQ(bad.rec.lastMessage, "user 'u1' has no valid token");
  EXPECT_EQ(bad->disconnectCause(), DisconnectCause::InvalidAuthentication);

  // The same user id again, now with its own token: the refusal before must not keep "u1" from
  // being admitted.
  TestClient& good = NewClient("u1", "", {.authType = "token", .token = "token-of-u1", .parameters = {}});
  ASSERT_TRUE(good->Connect(Address(), "1.46"));
  ASSERT_TRUE(PumpUntil([&] { return good->clientState() == ClientState::ConnectedToMaster; }));
  EXPECT_EQ(server->connectedPlayers(), 1);
}

}  // namespace
}  // namespace roomtest
