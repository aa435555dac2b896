// NetMgr, NetSocket and the receive loop against a scripted peer on loopback.
#include "client/net/net_mgr.h"

#include <gtest/gtest.h>

#include <future>

#include "client/net/messages/all_messages.h"
#include "client/net/wire/proto_codec.h"
#include "net_fixture.h"
#include "scripted_peer.h"

namespace ferrox::test {
namespace {

// Builds the bytes the peer sends: a four-byte header with the length and then the id, both
// little-endian, followed by the encoded message. The length counts the header too, so an empty
// body gives length 4.
std::vector<std::uint8_t> Packet(std::uint16_t id, const google::protobuf::Message& m) {
  std::string body, error;
  EXPECT_TRUE(wire::EncodeMessage(m, &body, &error)) << error;
  return FramePacket(id, body);
}

// Puts several packets into one buffer, so that a single Send writes them back to back and the
// client has to find the borders by itself.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the bytes from `from` up to, but not including, `to`. An end past the vector is cut to its
// size; `from` has no such check and must lie inside.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
  return std::vector<std::uint8_t>(v.begin() + from, v.begin() + std::min(to, v.size()));
}

std::vector<std::uint8_t> LoginReply(std::uint32_t result, const std::string& nick) {
  ProtocolVo::S2CAccountLogin m;
  // The tests use 1 for success and 2 for failure; 0 is what an unset field reads as.
  m.set_bsuccess(result);
  m.set_nick(nick);
  m.set_szserverip("127.0.0.1");
  m.set_wport(9002);
  m.set_szsession("s");
  return Packet(0xFF01, m);
}

std::vector<std::uint8_t> ProfileReply(std::uint32_t uid) {
  ProtocolVo::S2CUpdatePlayerInfo m;
  m.set_uid(uid);
  m.set_nick("hero");
  m.set_killplayercount(42);
  m.set_rankid(3);
  return Packet(0xFE00, m);
}

template <class R>
std::shared_ptr<R> As(const ReceivedEvent& e) {
  // Gives null both for an event without a response and for a response of another type, so the
  // tests check the result before they read its data.
  return std::dynamic_pointer_cast<R>(e.response);
}

class NetMgrTest : public NetFixture {
 protected:
  /// Enables the link to `port` and sends one login request.
  void SendLogin(std::uint16_t port) {
    // A failed ASSERT leaves just this helper, not the test that called it. A true result means
    // the link is enabled, not that anything answers: a refusing port passes here as well.
    ASSERT_TRUE(m_mgr->ConnectAccServer("127.0.0.1", port));
    C2SAccountLoginRequest req;
    req.data.set_szaccounts("player1");
    req.data.set_szpassword("E1DB6F0379E148A24BE84916D1457BD0");
    m_mgr->SendData(req);
  }
};

TEST_F(NetMgrTest, RequestIsOnePacketOnItsOwnConnectionAndReplyIsDelivered) {
  ScriptedPeer peer({PeerScript().ReadRequest().Send(LoginReply(1, "n1")).Close()});
  ListenAll();
  SendLogin(peer.port());
  // PumpUntil returns in the frame that brings the first event, so anything later, such as an
  // unwanted notice, shows up only after the Settle below.
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 1; }));
  auto r = As<S2CAccountLoginResponse>(m_events[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(m_events[0].key, "Enum_S2CAccountLogin");
  EXPECT_EQ(r->data.bsuccess(), 1u);
  EXPECT_EQ(r->data.nick(), "n1");
  ASSERT_EQ(peer.Requests().size(), 1u);
  C2SAccountLoginRequest expected;
  expected.data.set_szaccounts("player1");
  expected.data.set_szpassword("E1DB6F0379E148A24BE84916D1457BD0");
  // The peer's copy is compared with a fresh encoding of the same fields, so a wrong header or a
  // changed field fails here.
  EXPECT_EQ(peer.Requests()[0], *expected.Encode());
  Settle();
  EXPECT_EQ(m_events.size(), 1u);  // a quiet close is no disconnect notice
  std::string log = LogSinceStart();
  // The texts stop before the parts that vary: the port is chosen at run time, and the packet line
  // goes on with a length.
  for (const char* line : {"Net--->解析package id:C2SAccountLoginRequest", "Net--->Connecting To 127.0.0.1:",
                           "Log--->accountSvr thread is start!!", "Net--->socket read thread start up!!!",
                           "Net--->socket connected OK.\n", "Net--->解析package id:S2CAccountLoginResponse("}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(NetMgrTest, ThreePacketsInOneReadArriveInOrderOnePerFrame) {
  ProtocolVo::S2CDetected detected;
  ScriptedPeer peer(
      {PeerScript().ReadRequest().Send(Join({LoginReply(1, "a"), ProfileReply(7), Packet(0xFF02, detected)})).Close()});
  ListenAll();
  SendLogin(peer.port());
  // The count can be tested for equality because GameApp publishes one queued item per frame; if
  // two came in one step, it could jump from 2 to 4 in other scripts.
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 3; }));
  EXPECT_EQ(m_events[0].key, "Enum_S2CAccountLogin");
  EXPECT_EQ(m_events[1].key, "Enum_S2CUpdatePlayerInfo");
  EXPECT_EQ(m_events[2].key, "Enum_S2CDetected");
  // Strictly less: two events published in the same step would carry the same frame number and
  // fail.
  EXPECT_LT(m_events[0].frame, m_events[1].frame);
  EXPECT_LT(m_events[1].frame, m_events[2].frame);
  auto profile = As<S2CUpdatePlayerInfoResponse>(m_events[1]);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->data.uid(), 7u);
  EXPECT_EQ(profile->data.killplayercount(), 42u);
  EXPECT_NE(As<S2CDetectedResponse>(m_events[2]), nullptr);
}

// Sends two equal replies per case, cut in three writes. The middle write holds the rest of the
// first packet and three bytes of the second, so the client must both finish a packet and keep a
// partial header for the next read.
TEST_F(NetMgrTest, PacketsSplitAcrossReadsAreReassembled) {
  auto login = LoginReply(2, "split");
  struct Case {
    const char* name;
    // Bytes in the first write. With 2 the length is there but the id is not, with 4 the header is
    // whole and the body missing, and with 9 five body bytes have come.
    std::size_t cut;
  } cases[] = {{"inside the header", 2}, {"after the header", 4}, {"inside the body", 9}};
  // Called once, outside the loop: a call per case would add listeners, and each reply would then
  // be recorded several times.
  ListenAll();
  for (const Case& c : cases) {
    // The cases share one fixture, so events of the previous case would otherwise count towards
    // the two expected here.
    m_events.clear();
    ScriptedPeer peer({PeerScript()
                           .ReadRequest()
                           .Send(Slice(login, 0, c.cut))
                           .Pause(30)
                           .Send(Join({Slice(login, c.cut, login.size()), Slice(login, 0, 3)}))
                           .Pause(30)
                           .Send(Slice(login, 3, login.size()))
                           .Close()});
    SendLogin(peer.port());
    ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 2; })) << c.name;
    for (const auto& e : m_events) {
      auto r = As<S2CAccountLoginResponse>(e);
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_EQ(r->data.bsuccess(), 2u) << c.name;
      EXPECT_EQ(r->data.nick(), "split") << c.name;
    }
    // A SendData made while isConnecting is set is dropped, so the next case has to wait for the
    // flag to clear or its request would never leave.
    ASSERT_TRUE(PumpUntil([&] { return !m_mgr->accsocket()->isConnecting; }));
  }
}

TEST_F(NetMgrTest, LengthBeyondTheBufferEndsTheLoopQuietly) {
  std::vector<std::uint8_t> big(9000, 0);
  // The header announces 9000 bytes, more than the 8192 the client can buffer, so the packet can
  // never become whole.
  WriteU16Le(big.data(), 9000);
  WriteU16Le(big.data() + 2, 0xFF01);
  // StayOpen returns once the client closes its end, so the Signal behind it reports exactly that
  // to the test.
  ScriptedPeer peer({PeerScript().ReadRequest().Send(big).StayOpen().Signal()});
  ListenAll();
  SendLogin(peer.port());
  // The client closes its end once 8192 bytes are buffered with no whole packet.
  ASSERT_TRUE(peer.WaitSignal(1));
  Settle();
  EXPECT_TRUE(m_events.empty());
  // The loop ends without the log line that a failed read writes, and the empty event list above
  // shows that no disconnect notice went out either.
  EXPECT_EQ(LogSinceStart().find("socket excption"), std::string::npos);
}

TEST_F(NetMgrTest, UnregisteredIdsAreDroppedAndTheNextPacketStillArrives) {
  // Length 6, id 0x1234 and two body bytes. The client must skip all six bytes to land on the next
  // header.
  std::vector<std::uint8_t> unknown = {0x06, 0x00, 0x34, 0x12, 0x08, 0x01};
  // Length 4 and id 0xFFFF: a packet that is only a header.
  std::vector<std::uint8_t> outside = {0x04, 0x00, 0xFF, 0xFF};
  ScriptedPeer peer({PeerScript().ReadRequest().Send(Join({unknown, outside, LoginReply(1, "ok")})).Close()});
  ListenAll();
  SendLogin(peer.port());
  ASSERT_TRUE(PumpUntil([&] { return !m_events.empty(); }));
  // Waits for the rest of the stream, so that an event made from one of the dropped packets would
  // be counted below.
  Settle();
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(As<S2CAccountLoginResponse>(m_events[0])->data.nick(), "ok");
  EXPECT_EQ(m_mgr->FactoryFor(0x1234), nullptr);
  EXPECT_EQ(m_mgr->FactoryFor(0xFFFF), nullptr);
}

TEST_F(NetMgrTest, EmptyAndUndecodableBodiesAreDeliveredWithZeros) {
  // Length 4 and id 0xFF01, with no body. In protobuf an empty body is a valid message whose
  // fields all have their defaults.
  std::vector<std::uint8_t> emptyLogin = {0x04, 0x00, 0x01, 0xFF};
  std::vector<std::uint8_t> emptyProfile = {0x04, 0x00, 0x00, 0xFE};
  // Length 7 leaves three body bytes: 0A opens field 1 as a length-delimited value, 05 promises
  // five bytes, and only 61 follows.
  std::vector<std::uint8_t> badLogin = {0x07, 0x00, 0x01, 0xFF, 0x0A, 0x05, 0x61};  // string runs past the end
  ScriptedPeer peer({PeerScript().ReadRequest().Send(Join({emptyLogin, emptyProfile, badLogin})).Close()});
  ListenAll();
  SendLogin(peer.port());
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 3; }));
  auto empty = As<S2CAccountLoginResponse>(m_events[0]);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->data.bsuccess(), 0u);  // neither success (1) nor failure (2)
  EXPECT_EQ(empty->data.nick(), "");
  auto profile = As<S2CUpdatePlayerInfoResponse>(m_events[1]);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->data.uid(), 0u);
  EXPECT_EQ(profile->data.rankid(), 0u);
  // A listener sees the same zeros as for the empty login; what tells the two apart is the failure
  // line in the log, checked below.
  auto bad = As<S2CAccountLoginResponse>(m_events[2]);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->data.bsuccess(), 0u);
  EXPECT_EQ(bad->data.nick(), "");
  EXPECT_NE(LogSinceStart().find("Log--->反序列化失败: "), std::string::npos);
  // The number in brackets matches the length of the empty login packet, header included.
  EXPECT_NE(LogSinceStart().find("Net--->解析package id:S2CAccountLoginResponse(4)"), std::string::npos);
}

TEST_F(NetMgrTest, TwoRepliesOfOneTypeReachEveryListenerOnePerFrame) {
  ProtocolVo::S2CRankListResult a, b;
  a.add_ranklist()->set_nick("first");
  b.add_ranklist()->set_nick("second");
  ScriptedPeer peer({PeerScript().ReadRequest().Send(Join({Packet(0x0F01, a), Packet(0x0F01, b)})).Close()});
  Listen("Enum_S2CRankListResult");
  Listen("Enum_S2CRankListResult");  // a second listener of the same key
  ASSERT_TRUE(m_mgr->ConnectAccServer("127.0.0.1", peer.port()));
  C2SRankListInfoRequest req;
  req.data.set_userid(1);
  m_mgr->SendData(req);
  // Two replies times two listeners make four events: indexes 0 and 1 hold the first reply, 2 and
  // 3 the second.
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 4; }));
  EXPECT_EQ(m_events[0].response, m_events[1].response);  // same envelope, both listeners, one frame
  EXPECT_EQ(m_events[0].frame, m_events[1].frame);
  EXPECT_EQ(m_events[2].frame, m_events[3].frame);
  EXPECT_LT(m_events[1].frame, m_events[2].frame);
  EXPECT_EQ(As<S2CRankListResultResponse>(m_events[0])->data.ranklist(0).nick(), "first");
  EXPECT_EQ(As<S2CRankListResultResponse>(m_events[2])->data.ranklist(0).nick(), "second");
}

TEST_F(NetMgrTest, SecondSendDataInTheSameFrameIsDiscarded) {
  ScriptedPeer peer({PeerScript().ReadRequest().Send(LoginReply(1, "once")).Close()});
  ListenAll();
  // On loopback a connect can complete before the next statement runs; hold
  // its completion step (isConnecting stays set) until the second SendData,
  // as a real server's round trip would.
  std::promise<void> secondSent;
  std::shared_future<void> released = secondSent.get_future().share();
  // The hook holds its own copy of the shared future, and the wait is limited to 30 seconds so
  // that a network thread cannot hang for good.
  m_mgr->accsocket()->SetBeforeSendHook([released] { released.wait_for(std::chrono::seconds(30)); });
  SendLogin(peer.port());
  C2SGameVersionRequest second;
  second.data.set_deviceid("dev");
  // Request numbers start at 1, which leaves 0 free to mean that nothing was sent.
  EXPECT_EQ(m_mgr->SendData(second), 0u);  // the caller can tell it was dropped
  secondSent.set_value();
  ASSERT_TRUE(PumpUntil([&] { return !m_events.empty(); }));
  Settle();
  EXPECT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].response->requestNo, 1u);
  // The dropped request used up no number: the last one is still that of the login.
  EXPECT_EQ(m_mgr->LastRequestNo(), 1u);
  EXPECT_EQ(peer.Accepted(), 1);
  EXPECT_EQ(peer.Requests().size(), 1u);
  std::string log = LogSinceStart();
  std::size_t first = log.find("Net--->Connecting To ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Net--->Connecting To ", first + 1), std::string::npos);  // dropped without a line
}

TEST_F(NetMgrTest, LaterRequestOpensASecondConnectionWhileTheFirstStaysOpen) {
  ScriptedPeer peer({PeerScript().ReadRequest().Send(LoginReply(1, "first")).Signal().StayOpen(),
                     PeerScript().ReadRequest().Send(LoginReply(1, "second")).Pause(20).Send(ProfileReply(5)).Close()});
  ListenAll();
  SendLogin(peer.port());
  // Both conditions are needed. The reply alone does not show that isConnecting is clear, and a
  // login sent while it is set would be dropped.
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 1 && !m_mgr->accsocket()->isConnecting; }));
  SendLogin(peer.port());
  // One event from the first connection and two from the second, the profile following 20 ms after
  // its login.
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 3; }));
  EXPECT_EQ(As<S2CAccountLoginResponse>(m_events[1])->data.nick(), "second");
  EXPECT_EQ(peer.Accepted(), 2);
  // Every answer names the request whose connection brought it.
  EXPECT_EQ(m_events[0].response->requestNo, 1u);
  // The number belongs to the connection and not to the packet, so both answers on the second
  // connection carry 2.
  EXPECT_EQ(m_events[1].response->requestNo, 2u);
  EXPECT_EQ(m_events[2].response->requestNo, 2u);
  // The first connection is still open (its peer stays); tearing down must not hang.
}

TEST_F(NetMgrTest, NothingIsSentBeforeTheLinkIsEnabled) {
  ScriptedPeer peer({PeerScript().ReadRequest().Close()});
  C2SAccountLoginRequest req;
  // ConnectAccServer has not been called on this manager, so the request is dropped and no
  // connection reaches the peer.
  m_mgr->SendData(req);
  Settle();
  EXPECT_EQ(peer.Accepted(), 0);
  EXPECT_FALSE(m_mgr->ConnectAccServer("localhost", peer.port()));  // names are never looked up
  // A rejected address leaves the link disabled, just as it was before the call.
  EXPECT_FALSE(m_mgr->accsocket()->m_bConnect);
}

TEST_F(NetMgrTest, ConnectAccServerUsesTheApplicationObjectsAddress) {
  ScriptedPeer peer({PeerScript().ReadRequest().Send(LoginReply(1, "app")).Close()});
  ListenAll();
  // Only the port is replaced; the host stays GameApp's own default, which has to reach the
  // loopback peer for this test to pass.
  m_app->port = peer.port();
  ASSERT_TRUE(m_mgr->ConnectAccServer());
  C2SAccountLoginRequest req;
  m_mgr->SendData(req);
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 1; }));
}

TEST_F(NetMgrTest, RefusedConnectIsLoggedWithoutNotice) {
  ListenAll();
  ScriptedPeer::RefusingPort refusing;
  std::uint16_t port = refusing.port();
  SendLogin(port);
  // A refused connect publishes no event, so the log is the only thing to wait for.
  ASSERT_TRUE(WaitLog("Log--->Send Message Exception:"));
  Settle();
  EXPECT_TRUE(m_events.empty());
  std::string log = LogSinceStart();
  std::size_t connecting = log.find("Net--->Connecting To 127.0.0.1:" + std::to_string(port));
  ASSERT_NE(connecting, std::string::npos);
  // The attempt is logged before its failure.
  EXPECT_LT(connecting, log.find("Log--->Send Message Exception:"));
  EXPECT_FALSE(m_mgr->accsocket()->isConnecting);
  EXPECT_TRUE(m_mgr->accsocket()->m_bConnect);  // a refused connect does not disable the link
}

TEST_F(NetMgrTest, WriteFailurePostsTheDisconnectNotice) {
  // The peer resets only once the client is connected (a reset that beat the
  // connect's completion would be a failed connect instead), and the write
  // waits until the receive loop has seen the reset and disconnected: the
  // write then meets a dead connection every time.
  ScriptedPeer peer({PeerScript().WaitRelease().Reset().Signal()});
  ListenAll();
  // Written by the hook on a network thread and read below after Settle, when that thread is done
  // with it. The hook also refers to peer, so both must outlive the send.
  bool resetSeen = false;
  m_mgr->accsocket()->SetBeforeSendHook([&] {
    peer.Release();
    resetSeen = peer.WaitSignal(1) && WaitLogNoPump("Net--->DisConnect\n");
  });
  SendLogin(peer.port());
  // With this line known to be present, the order checks below cannot pass merely because a search
  // returned npos.
  ASSERT_TRUE(WaitLog("Net--->Send Message DisConnect"));
  Settle();
  EXPECT_TRUE(resetSeen);
  // One from the receive loop's socket error, one from the failed write.
  auto notices = EventsFor("Discconnect_Notify");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].argEmpty);
  EXPECT_TRUE(notices[1].argEmpty);
  EXPECT_EQ(m_events.size(), 2u);
  std::string log = LogSinceStart();
  std::size_t recvFailed = log.find("Net--->socket excption close :recv Failed. ");
  std::size_t writeFailed = log.find("Log--->accountSvr:");
  std::size_t sendDisconnect = log.find("Net--->Send Message DisConnect");
  ASSERT_NE(recvFailed, std::string::npos);
  ASSERT_NE(writeFailed, std::string::npos);
  EXPECT_LT(recvFailed, writeFailed);
  EXPECT_LT(writeFailed, sendDisconnect);
  EXPECT_FALSE(m_mgr->accsocket()->isConnecting);
}

TEST_F(NetMgrTest, ReceiveErrorDisconnectsAndDisablesTheLink) {
  // The pause gives the client time to read the reply first, since a reset can throw away data
  // that is still unread.
  ScriptedPeer peer({PeerScript().ReadRequest().Send(LoginReply(1, "before")).Pause(30).Reset()});
  ListenAll();
  SendLogin(peer.port());
  ASSERT_TRUE(PumpUntil([&] { return !EventsFor("Discconnect_Notify").empty(); }));
  Settle();
  ASSERT_EQ(EventsFor("Enum_S2CAccountLogin").size(), 1u);
  // One notice here against two in the write failure test: the request was already written, so
  // only the receive loop reports the loss.
  EXPECT_EQ(EventsFor("Discconnect_Notify").size(), 1u);
  std::string log = LogSinceStart();
  EXPECT_NE(log.find("Net--->socket excption close :recv Failed. "), std::string::npos);
  EXPECT_NE(log.find("Net--->accountSvr thread is closed!!!"), std::string::npos);
  EXPECT_NE(log.find("Net--->DisConnect\n"), std::string::npos);
  EXPECT_FALSE(m_mgr->accsocket()->m_bConnect);
  // Disabled: the next request is dropped silently.
  C2SAccountLoginRequest req;
  // The failed read cleared m_bConnect, and without a new ConnectAccServer the request goes
  // nowhere; the peer's count stays at 1.
  m_mgr->SendData(req);
  Settle();
  EXPECT_EQ(peer.Accepted(), 1);
}

TEST_F(NetMgrTest, LengthBelowTheHeaderEndsTheConnection) {
  // Length 2 is less than the four bytes of the header, so there is no telling where the next
  // packet starts. The valid reply behind it is therefore not delivered.
  std::vector<std::uint8_t> bad = {0x02, 0x00, 0x01, 0xFF};
  ScriptedPeer peer(
      {PeerScript().ReadRequest().Send(Join({LoginReply(1, "kept"), bad, LoginReply(1, "lost")})).StayOpen().Signal()});
  ListenAll();
  SendLogin(peer.port());
  ASSERT_TRUE(peer.WaitSignal(1));  // the client closed its end
  Settle();
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(As<S2CAccountLoginResponse>(m_events[0])->data.nick(), "kept");
  EXPECT_NE(LogSinceStart().find("Net--->accountSvr: packet length 2 is shorter than its header"), std::string::npos);
}

TEST_F(NetMgrTest, ShutdownWhileReceiveThreadsAreBlockedIsClean) {
  ScriptedPeer peer({PeerScript().ReadRequest().Signal().StayOpen()});
  SendLogin(peer.port());
  ASSERT_TRUE(peer.WaitSignal(1));
  // The destructor has to wake and join that thread; if it did not, the test would hang here.
  // Settle must not be called afterwards, as it uses m_mgr.
  m_mgr.reset();  // the receive thread is blocked in a read right now
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(NetMgrTest, ProcessExitsCleanlyWhileTheInstancesReceiveThreadIsBlocked) {
  // The game never closes the link: exit runs the process-wide manager's
  // destructor with a receive thread blocked in a read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child process runs this test again from its start, so it has its
  // own fixture and threads. The exit code shows how far it got: 3 for a link that was not
  // enabled, 4 for missing log lines, 0 for a normal exit.
  EXPECT_EXIT(
      {
        m_mgr.reset();  // only the instance's threads are left running
        // A listener that never accepts: the connect completes in the kernel's
        // backlog, the request is buffered, and the read blocks for good.
        asio::io_context io;
        asio::ip::tcp::acceptor silent(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        NetMgr& mgr = NetMgr::instance();
        if (!mgr.ConnectAccServer("127.0.0.1", silent.local_endpoint().port())) std::_Exit(3);
        C2SAccountLoginRequest req;
        mgr.SendData(req);
        if (!WaitLogNoPump("Net--->socket read thread start up!!!") || !WaitLogNoPump("Net--->socket connected OK.")) {
          // _Exit runs no static destructors, so a failed setup ends at once with its own code and
          // never reaches the shutdown being tested.
          std::_Exit(4);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NetMgrTest, AfterShutdownConnectAccServerStartsAFreshLink) {
  ScriptedPeer peer({PeerScript().ReadRequest().Signal().StayOpen(),
                     PeerScript().ReadRequest().Send(LoginReply(1, "again")).Close()});
  ListenAll();
  SendLogin(peer.port());
  ASSERT_TRUE(peer.WaitSignal(1));
  m_mgr->Shutdown();  // with the first connection's receive thread blocked
  // Shutdown drops the socket object, so pointers taken from accsocket earlier are no longer to be
  // used; the next ConnectAccServer makes a new one.
  EXPECT_EQ(m_mgr->accsocket(), nullptr);
  SendLogin(peer.port());
  ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 1; }));
  EXPECT_EQ(As<S2CAccountLoginResponse>(m_events[0])->data.nick(), "again");
}

}  // namespace
}  // namespace ferrox::test
