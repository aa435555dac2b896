/*
 * Checks how networked objects behave between clients of one room server: spawning, remote calls,
 * ownership, buffered history for late joiners, streaming and the server's limits. A test seats
 * clients with InRoom, acts through one of them, moves the manual clock with Settle, Pump or
 * PumpUntil, and then reads what the other clients' recorders noted or what the server counted.
 * Actor numbers follow the order of joining and view ids are built from them, so the first
 * client's first view is 1001 and the second's is 2001. Tests with special limits replace the
 * running server before anyone joins.
 */
#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

class ViewsTest : public RoomFixture {
 protected:
  void SetUp() override {
    RoomFixture::SetUp();
    StartServer();
  }
  // Allocates the view ids from the client itself, so they fall in its own range, and spawns with
  // a fixed position and data value that the late joiner test compares. The result is empty if the
  // client refuses.
  std::optional<InstantiationRecord> Spawn(TestClient& c, const std::string& name, int views = 1,
                                           std::uint8_t group = 0) {
    std::vector<int> ids;
    for (int i = 0; i < views; ++i) ids.push_back(c->AllocateViewId());
    return c->Instantiate(name, Vec3{1, 2, 3}, Quat{0, 0, 0, 1}, group, ids, ValueList{Value("d")});
  }
};

struct TargetCase {
  const char* name;
  TargetGroup target;
  bool a, b, c;  ///< who hears a call made by a
};

// Built on RoomFixture directly, so unlike in ViewsTest the test body has to start the server.
class TargetTest : public RoomFixture, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, CallReachesExactlyItsTargets) {
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  b->LeaveRoom();  // make the master someone other than the caller
  Settle();
  a->LeaveRoom();
  Settle();
  // c (#3) is master now; rejoin a and b as #4 and #5.
  a->JoinRoom("r");
  // Settling between the two joins fixes their order, and with it the actor numbers the call below
  // relies on.
  Settle();
  b->JoinRoom("r");
  Settle();
  ASSERT_TRUE(c->isMasterClient());
  const TargetCase& tc = GetParam();
  // View 4001 is the first id of actor 4, which is a after rejoining. Nothing was spawned under
  // it; the call is expected to be relayed all the same.
  a->RemoteCall(4001, "hit", tc.target, {Value(7)});
  Settle();
  EXPECT_EQ(a.rec.Has("Call:hit"), tc.a);
  EXPECT_EQ(b.rec.Has("Call:hit"), tc.b);
  EXPECT_EQ(c.rec.Has("Call:hit"), tc.c);
}

// The buffered targets must reach the players already present just as their plain forms do; what
// they add for late joiners is tested separately. The lambda puts the case name into the test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, TargetTest,
                         ::testing::Values(TargetCase{"All", TargetGroup::All, true, true, true},
                                           TargetCase{"Others", TargetGroup::Others, false, true, true},
                                           TargetCase{"MasterClient", TargetGroup::MasterClient, false, false, true},
                                           TargetCase{"AllBuffered", TargetGroup::AllBuffered, true, true, true},
                                           TargetCase{"OthersBuffered", TargetGroup::OthersBuffered, false, true,
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewsTest, CallToOneActorCarriesServerSenderAndTime) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  const std::int64_t before = now;
  b->RemoteCallTo(1001, "rpc_s", 1, {Value("EVT"), Value("text")});
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("Call:rpc_s"); }));
  // a already has its copy; the extra time lets a copy wrongly sent to c arrive before its absence
  // is checked.
  Settle();
  EXPECT_FALSE(c.rec.Has("Call:rpc_s"));
  const Call& call = a.rec.calls.back();
  EXPECT_EQ(call.info.senderActor, 2);
  EXPECT_EQ(call.info.viewId, 1001);
  EXPECT_GE(call.info.serverTimeMs, before);
  EXPECT_EQ(call.args, (ValueList{Value("EVT"), Value("text")}));
}

TEST_F(ViewsTest, SenderCannotBeForged) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  // Whatever b puts on the wire, the server names b as the sender; the
  // message has no sender field a client could fill.
  roomproto::ClientMessage m;
  auto* rpc = m.mutable_rpc();
  rpc->set_view_id(1001);
  rpc->set_method("rpc");
  rpc->set_target(std::uint32_t(TargetGroup::Others));
  rpc->add_args()->set_s("pretend to be #1");
  // SendRaw puts a hand-built message on the wire, so the server's own checks are tested and not
  // those of the client's calls.
  b->SendRaw(m);
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("Call:rpc"); }));
  EXPECT_EQ(a.rec.calls.back().info.senderActor, 2);
  // Spawning with another player's view ids is refused.
  EXPECT_FALSE(b->Instantiate("evil", {}, {}, 0, {1001}) && (Settle(), a.rec.Has("Instantiate:evil")));
  Settle();
  EXPECT_FALSE(a.rec.Has("Instantiate:evil"));
  // Streaming a view that b does not own is dropped.
  roomproto::ClientMessage s;
  auto* vs = s.mutable_stream()->add_views();
  vs->set_view_id(1001);
  vs->add_values()->set_i(5);
  b->SendRaw(s, false);
  Settle();
  EXPECT_TRUE(a.rec.streamsRead.empty());
  // The counter shows that the server turned the update down; a's empty list alone could also come
  // from a lost packet.
  EXPECT_GE(server->stats().rejectedStreams, 1u);
}

TEST_F(ViewsTest, LateJoinerGetsBufferedHistoryInOrderAndCleanupFollowsTheOwner) {
  TestClient& a = InRoom("a", "r");
  // The prefix has to be set before the spawn, because the spawn record carries the value in force
  // at that moment.
  a->SetLevelPrefix(3);
  auto rec = Spawn(a, "Player0001", 2);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->instantiationId, 1001);
  EXPECT_EQ(rec->levelPrefix, 3);
  a->RemoteCall(1001, "first", TargetGroup::AllBuffered, {Value(1)});
  a->RemoteCall(1001, "unbuffered", TargetGroup::Others);
  // Nobody else is in the room yet, so b can know this call only from the buffer. The plain Others
  // call before it has no receiver and must leave no trace.
  a->RemoteCall(1001, "second", TargetGroup::OthersBuffered, {Value(2)});
  Settle();

  TestClient& b = InRoom("b", "r");
  Settle();
  std::vector<std::string> order;
  // The recorder notes other events too; rfind with position 0 tests for a prefix, which leaves
  // just spawns and calls in their order of arrival.
  for (const auto& e : b.rec.events)
    if (e.rfind("Call:", 0) == 0 || e.rfind("Instantiate:", 0) == 0) order.push_back(e);
  EXPECT_EQ(order, (std::vector<std::string>{"Instantiate:Player0001", "Call:first", "Call:second"}));
  ASSERT_EQ(b.rec.spawns.size(), 1u);
  const auto& s = b.rec.spawns[0];
  EXPECT_EQ(s.creatorActor, 1);
  EXPECT_EQ(s.viewIds, (std::vector<int>{1001, 1002}));
  EXPECT_EQ(s.position, (Vec3{1, 2, 3}));
  EXPECT_EQ(s.levelPrefix, 3);
  ASSERT_TRUE(s.data);
  EXPECT_EQ(*s.data, ValueList{Value("d")});
  EXPECT_EQ(b.rec.calls[0].info.senderActor, 1);
  // The object has two views, 1001 and 1002; ownership must cover the second one as well as the
  // one that names the object.
  EXPECT_EQ(b->OwnerOf(1002), 1);

  // The owner leaves: its object goes, and nobody later sees its history.
  a->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("Destroy:1001"); }));
  // b is still seated, so c enters the same room and would be sent whatever history had been left
  // behind.
  TestClient& c = InRoom("c", "r");
  Settle();
  EXPECT_TRUE(c.rec.spawns.empty());
  EXPECT_TRUE(c.rec.calls.empty());
}

TEST_F(ViewsTest, RoomThatKeepsTheCacheReplaysALeaversObjects) {
  RoomOptions keep;
  keep.cleanupCacheOnLeave = false;
  TestClient& a = InRoom("a", "r", keep);
  TestClient& b = InRoom("b", "r", keep);
  ASSERT_TRUE(Spawn(a, "Crate"));
  a->RemoteCall(1001, "paint", TargetGroup::AllBuffered);
  Settle();
  a->LeaveRoom();
  Settle();
  EXPECT_FALSE(b.rec.Has("Destroy:1001"));
  // c passes no options: the room exists already and keeps the setting it was created with.
  TestClient& c = InRoom("c", "r");
  Settle();
  EXPECT_TRUE(c.rec.Has("Instantiate:Crate"));
  EXPECT_TRUE(c.rec.Has("Call:paint"));
  EXPECT_EQ(c->OwnerOf(1001), 2);  // the creator is gone: the master's, as on the server
}

TEST_F(ViewsTest, DestroyRemovesTheObjectAndItsBufferedCalls) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  ASSERT_TRUE(Spawn(a, "Grenade"));
  a->RemoteCall(1001, "arm", TargetGroup::AllBuffered);
  Settle();
  // Only owner, creator or master may destroy: b is none of them.
  b->Destroy(1001);
  Settle();
  EXPECT_FALSE(a.rec.Has("Destroy:1001"));
  a->Destroy(1001);
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("Destroy:1001"); }));
  // A late joiner shows what the server still holds: both the spawn and the buffered "arm" must be
  // gone, not just the object on the clients present.
  TestClient& c = InRoom("c", "r");
  Settle();
  EXPECT_TRUE(c.rec.spawns.empty());
  EXPECT_TRUE(c.rec.calls.empty());
}

TEST_F(ViewsTest, OwnershipRequestGoesToTheOwnerAndOnlyOwnerOrMasterTransfers) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  ASSERT_TRUE(Spawn(b, "Tank"));  // view 2001
  Settle();
  c->RequestOwnership(2001);
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("OwnershipRequest"); }));
  // The pair is the view id and the actor number of the one who asks, here c as #3.
  EXPECT_EQ(b.rec.ownershipRequests.back(), (std::pair<int, int>{2001, 3}));
  // c may not take it by itself.
  c->TransferOwnership(2001, 3);
  // a joined first and is master, so c is neither owner nor master. The settle gives a wrongly
  // accepted transfer time to show up at a.
  Settle();
  EXPECT_FALSE(a.rec.Has("OwnershipChanged:2001:3"));
  b->TransferOwnership(2001, 3);
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("OwnershipChanged:2001:3") && c.rec.Has("OwnershipChanged:2001:3"); }));
  EXPECT_TRUE(c->IsMine(2001));
  EXPECT_FALSE(b->IsMine(2001));
  // The master may hand it on.
  a->TransferOwnership(2001, 1);
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("OwnershipChanged:2001:1"); }));
  EXPECT_TRUE(a->IsMine(2001));
}

TEST_F(ViewsTest, OnlyInstantiatedViewsCanBeDestroyedOrRecordedByTransfers) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  // A room view never spawned through the room: the master hands it to b.
  a->TransferOwnership(5, 2);
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("OwnershipChanged:5:2"); }));
  // View 7 was not spawned either, so this buffered call belongs to no object that a destroy could
  // rightly take along.
  a->RemoteCall(7, "door", TargetGroup::AllBuffered);
  Settle();
  // b owns view 5 now, but it names no instantiation: nothing is destroyed,
  // and the room's buffered calls stay.
  b->Destroy(5);
  Settle();
  EXPECT_FALSE(a.rec.Has("Destroy:0"));
  TestClient& c = InRoom("c", "r");
  Settle();
  EXPECT_TRUE(c.rec.Has("Call:door"));
  // Ids that cannot name a view in this room are refused.
  for (int bogus : {0, -3, 2000, 99001}) a->TransferOwnership(bogus, 2);
  Settle();
  // 0 and -3 are below any valid id. 2000 is 2 * 1000 + 0, just under actor 2's first id 2001, and
  // 99001 would belong to actor 99, who is not in the room.
  for (int bogus : {0, -3, 2000, 99001})
    EXPECT_FALSE(b.rec.Has("OwnershipChanged:" + std::to_string(bogus) + ":2")) << bogus;
}

TEST_F(ViewsTest, StreamingRunsAtTheSendRateOnTheUnreliableChannel) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  auto rec = Spawn(a, "Soldier");
  ASSERT_TRUE(rec);
  int written = 0;
  a.rec.writer = [&](int view, StreamBuffer& buf) {
    if (view != 1001) return;
    buf.Send(Value(++written));
    buf.Send(Value(Vec3{1, 2, 3}));
  };
  a->AddStreamedView(1001);
  Settle();
  // Counting starts after the settle, so writes made while the stream was starting up are left
  // out.
  const int before = written;
  b.rec.streamsRead.clear();
  Pump(200, 5);  // one second of manual time
  // 200 frames of 5 ms are 1000 ms, and a write every 50 ms makes 20. The receiving side gets a
  // range instead, since updates may be lost or fall just across the edges of the window.
  EXPECT_EQ(written - before, 20);
  ASSERT_GE(b.rec.streamsRead.size(), 18u);
  EXPECT_LE(b.rec.streamsRead.size(), 21u);
  EXPECT_EQ(b.rec.streamsRead.back().second.size(), 2u);
  // A client that does not own the view writes nothing for it.
  int bWrites = 0;
  b.rec.writer = [&](int, StreamBuffer&) { ++bWrites; };
  b->AddStreamedView(1001);
  Pump(50);
  EXPECT_EQ(bWrites, 0);
  // Half the rate halves the writes.
  a->SetSendRate(10);
  Pump(40, 5);  // the write already scheduled on the old grid happens first
  const int mid = written;
  Pump(200, 5);
  // Ten writes a second over 200 * 5 = 1000 ms. The count starts at mid, after the 200 ms in which
  // the old schedule ran out.
  EXPECT_EQ(written - mid, 10);
}

TEST_F(ViewsTest, PlayersOfARoomStreamTogetherAndRoomsTakeTurns) {
  TestClient& a = InRoom("a", "r1");
  TestClient& b = InRoom("b", "r1");
  TestClient& c = InRoom("c", "r2");
  TestClient& d = InRoom("d", "r2");
  std::map<std::string, std::vector<std::int64_t>> writes;
  for (TestClient* t : {&a, &b, &c, &d}) {
    const std::string who = t->client->userId();
    // who is captured by value because the writer outlives this turn of the loop; writes and now
    // are references to things that last as long as the test uses them.
    t->rec.writer = [&, who](int, StreamBuffer& buf) {
      writes[who].push_back(now);
      buf.Send(Value(1));
    };
    t->client->AddStreamedView(t->client->actorNumber() * kMaxViewIds + 1);
  }
  // Steps of 1 ms are needed here: the checks below tell 3 ms from 5 ms, which a 5 ms step would
  // blur.
  Pump(300, 1);
  auto near = [](const std::vector<std::int64_t>& xs, std::int64_t t, std::int64_t within) {
    for (auto x : xs)
      if (std::abs(x - t) <= within) return true;
    return false;
  };
  // 300 ms at one write per 50 ms gives about six; five allows for a start partway into the first
  // interval.
  ASSERT_GE(writes["a"].size(), 5u);
  for (std::size_t i = 1; i < writes["a"].size(); ++i) EXPECT_EQ(writes["a"][i] - writes["a"][i - 1], 50);
  for (auto t : writes["a"]) {
    EXPECT_TRUE(near(writes["b"], t, 3)) << "b writes with a";
    EXPECT_FALSE(near(writes["c"], t, 5)) << "r2 streams at another time than r1";
  }
  for (auto t : writes["c"]) EXPECT_TRUE(near(writes["d"], t, 3)) << "d writes with c";
  EXPECT_FALSE(b.rec.streamsRead.empty());
  EXPECT_FALSE(d.rec.streamsRead.empty());
}

TEST_F(ViewsTest, AFramesStreamUpdatesReachEachPeerInOneMessage) {
  std::vector<TestClient*> room;
  for (const char* u : {"a", "b", "c", "d"}) room.push_back(&InRoom(u, "r"));
  for (TestClient* t : room) {
    t->rec.writer = [](int, StreamBuffer& buf) { buf.Send(Value(Vec3{1, 2, 3})); };
    t->client->AddStreamedView(t->client->actorNumber() * kMaxViewIds + 1);
  }
  Pump(20, 1);
  TestClient& a = *room[0];
  // Clearing the updates and noting the message count with no pump in between makes both figures
  // cover the same 500 ms.
  a.rec.streamsRead.clear();
  const auto before = a->stats().messagesIn;
  Pump(500, 1);  // ten writes by each player
  // Three peers writing ten times give 30 updates. Sent singly they would need 30 messages; joined
  // per write time they need about ten, well under the limit of half, 15.
  const auto messages = a->stats().messagesIn - before;
  EXPECT_GE(a.rec.streamsRead.size(), 27u);  // three others, ten times (less what a datagram loss takes)
  // One message per write time, plus the odd pong and count.
  EXPECT_LE(messages, a.rec.streamsRead.size() / 2)
      << messages << " messages for " << a.rec.streamsRead.size() << " updates";
}

TEST_F(ViewsTest, InterestGroupsFilterStreamsAndCalls) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  ASSERT_TRUE(Spawn(a, "Radio", 1, 5));
  Settle();
  EXPECT_TRUE(b.rec.Has("Instantiate:Radio"));  // spawns reach everyone
  EXPECT_FALSE(b->ReceivesInterestGroup(5));
  b->SetInterestGroups({}, {5, 6});
  // The first argument removes and the second adds, so after both calls b is left with group 5
  // alone.
  b->SetInterestGroups({6}, {});
  EXPECT_TRUE(b->ReceivesInterestGroup(5));
  EXPECT_FALSE(b->ReceivesInterestGroup(6));
  EXPECT_TRUE(c->ReceivesInterestGroup(0));
  // The server must have b's new groups before a sends, or the first updates would be filtered by
  // the old ones.
  Settle();
  a.rec.writer = [](int, StreamBuffer& buf) { buf.Send(Value(1)); };
  a->AddStreamedView(1001);
  // The call takes the group of its view, 5, so c misses it even though the target is Others.
  a->RemoteCall(1001, "tune", TargetGroup::Others);
  Pump(40);
  EXPECT_FALSE(b.rec.streamsRead.empty());
  EXPECT_TRUE(c.rec.streamsRead.empty());
  EXPECT_TRUE(b.rec.Has("Call:tune"));
  EXPECT_FALSE(c.rec.Has("Call:tune"));
}

TEST_F(ViewsTest, ExcessCallsAreDroppedAndCounted) {
  // SetUp has already started a server with the default limits. It must go first, because changed
  // settings take effect with the next StartServer.
  server.reset();
  settings.callsPerSecond = 10;
  settings.callBurst = 20;
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  // No pump runs between the calls, so they meet the limit as one burst: 20 pass, plus at most one
  // earned back while settling. That gives 21 delivered and at least 100 - 21 = 79 counted.
  for (int i = 0; i < 100; ++i) a->RemoteCall(1001, "spam", TargetGroup::Others);
  Settle();
  const int got = b.rec.Count("Call:spam");
  EXPECT_GT(got, 0);
  EXPECT_LE(got, 21);
  EXPECT_GE(server->stats().rateLimitedCalls, 79u);
}

TEST_F(ViewsTest, ExcessStreamsAreDroppedAndCounted) {
  server.reset();
  settings.streamsPerSecond = 5;  // burst of 10
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  ASSERT_TRUE(Spawn(a, "Soldier"));
  Settle();
  // Raw messages get round the client's own send rate. Of 60, the burst of 10 and one more may
  // pass, which leaves at least 49 for the counter.
  for (int i = 0; i < 60; ++i) {
    roomproto::ClientMessage m;
    auto* vs = m.mutable_stream()->add_views();
    vs->set_view_id(1001);
    vs->add_values()->set_i(i);
    a->SendRaw(m, false);
  }
  Settle();
  EXPECT_GT(b.rec.streamsRead.size(), 0u);
  EXPECT_LE(b.rec.streamsRead.size(), 11u);
  EXPECT_GE(server->stats().rateLimitedStreams, 49u);
}

TEST_F(ViewsTest, StreamLargerThanADatagramArrivesWhole) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  ASSERT_TRUE(Spawn(a, "Truck"));
  Bytes big(6000);
  // The pattern repeats only after 256 bytes, so lost or swapped pieces would normally change the
  // content; byte 37, for example, is 259 mod 256 = 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
  a.rec.writer = [&](int, StreamBuffer& buf) { buf.Send(Value(big)); };
  a->AddStreamedView(1001);
  ASSERT_TRUE(PumpUntil([&] { return !b.rec.streamsRead.empty(); }));
  ASSERT_EQ(b.rec.streamsRead.back().second.size(), 1u);
  EXPECT_EQ(b.rec.streamsRead.back().second[0], Value(big));
  EXPECT_GT(a->stats().streamsOut, 0u);
}

TEST_F(ViewsTest, OversizedMessageIsNotDelivered) {
  server.reset();
  settings.maxMessageSize = 4096;
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  // The client knows the limit from the welcome and does not send.
  EXPECT_FALSE(a->RemoteCall(1001, "big", TargetGroup::Others, {Value(std::string(10000, 'x'))}));
  // A client that ignores the limit is dropped at the server, and the channel goes on.
  roomproto::ClientMessage m;
  m.mutable_rpc()->set_method("raw-big");
  m.mutable_rpc()->set_target(std::uint32_t(TargetGroup::Others));
  m.mutable_rpc()->add_args()->set_s(std::string(10000, 'x'));
  EXPECT_TRUE(a->SendRaw(m));
  // Sent after the oversized message, so its arrival also means the server is past that one and
  // the check that it is missing is final.
  a->RemoteCall(1001, "small", TargetGroup::Others, {Value("ok")});
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("Call:small"); }));
  EXPECT_FALSE(b.rec.Has("Call:raw-big"));
  // Exactly one: the first call was refused inside the client and did not reach the server.
  EXPECT_EQ(server->stats().tooLarge, 1u);
}

TEST_F(ViewsTest, VanishedMasterTimesOutThenMasterSwitchesAndItsObjectsGo) {
  server.reset();
  settings.peerTimeoutMs = 4000;
  StartServer();
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  ASSERT_TRUE(Spawn(a, "Player0000"));
  a->RemoteCall(1001, "buffered", TargetGroup::AllBuffered);
  Settle();
  a->Vanish();
  // 100 * 10 ms is 1000 ms, well inside the 4000 ms time-out. The next 400 frames bring the
  // silence to 5000 ms and past it.
  Pump(100, 10);  // one second: still seated
  EXPECT_FALSE(b.rec.Has("PlayerLeft:1"));
  Pump(400, 10);  // four more seconds
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("PlayerLeft:1") && c.rec.Has("MasterSwitched:2"); }));
  EXPECT_TRUE(b.rec.Has("Destroy:1001"));
  EXPECT_TRUE(b->isMasterClient());
  // The departure must be counted as a time-out, which tells it apart from an ordinary leave.
  EXPECT_EQ(server->stats().timeouts, 1u);
  TestClient& d = InRoom("d", "r");
  Settle();
  EXPECT_TRUE(d.rec.spawns.empty());
  EXPECT_TRUE(d.rec.calls.empty());
}

TEST_F(ViewsTest, SceneObjectsAreTheMastersAndSurviveTheirCreator) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  const int id = a->AllocateSceneViewId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(b->AllocateSceneViewId(), 0);  // not master
  // The final true marks a scene object. The data is left out here, and b must see it as absent,
  // not as an empty list.
  ASSERT_TRUE(a->Instantiate("Flag", {}, {}, 0, {id}, std::nullopt, true));
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("Instantiate:Flag"); }));
  EXPECT_FALSE(b.rec.spawns[0].data.has_value());
  a->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return b->isMasterClient(); }));
  EXPECT_FALSE(b.rec.Has("Destroy:" + std::to_string(id)));
  // Nobody transferred the view: a scene object belongs to whoever is master, so it became b's
  // with the switch.
  EXPECT_TRUE(b->IsMine(id));
}

}  // namespace
}  // namespace roomtest
