/*
 * Drives clients against a room server held by the fixture and checks creating, joining,
 * matchmaking, held seats, leaving, properties, the lobby and presence from both ends. A test
 * starts an operation on a client, pumps until the expected callback is in that client's record or
 * its state has changed, then compares the client's view or the server's own rooms. Actor numbers
 * follow the order in which clients enter a room, so the order of the setup calls decides the
 * numbers checked later. Expiries are reached by adding to the shared clock and pumping
 * afterwards. Refused operations go through one parameterised test fed by a table.
 */
#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

// Starts the server with the fixture's settings before the test body runs. A test that needs other
// server settings has to drop that server, change them and start again, as the reserved-seat test
// does.
class RoomsTest : public RoomFixture {
 protected:
  void SetUp() override {
    RoomFixture::SetUp();
    StartServer();
  }
};

// The creator becomes actor 1 and master, the next to join actor 2. The options given at creation
// are checked in the creator's view and the plugins again in the joiner's, which passed no options
// of its own.
TEST_F(RoomsTest, CreateNamedRoomThenOthersJoinWithActorNumbers) {
  TestClient& a = Connect("a");
  RoomOptions o;
  o.maxPlayers = 4;
  o.publishUserId = true;
  o.customProperties = {{"mode", Value("dm")}};
  o.plugins = {"MatchPlugin"};
  ASSERT_TRUE(a->CreateRoom("r1", o));
  ASSERT_TRUE(PumpUntil([&] { return a->inRoom(); }));
  // Comparing the whole record pins the order, with CreatedRoom before JoinedRoom, and also fails
  // on an additional or repeated callback.
  EXPECT_EQ(a.rec.events,
            (std::vector<std::string>{"ConnectedToService", "ConnectedToMaster", "CreatedRoom", "JoinedRoom"}));
  EXPECT_EQ(a->actorNumber(), 1);
  EXPECT_TRUE(a->isMasterClient());
  EXPECT_EQ(a->room()->maxPlayers, 4);
  EXPECT_EQ(a->room()->customProperties.at("mode"), Value("dm"));
  EXPECT_EQ(a->room()->plugins, (std::vector<std::string>{"MatchPlugin"}));

  TestClient& b = Connect("b");
  ASSERT_TRUE(b->JoinRoom("r1"));
  // Waits for both sides, because b being in the room does not mean that a has already heard of
  // it, and the checks below read both views.
  ASSERT_TRUE(PumpUntil([&] { return b->inRoom() && a.rec.Has("PlayerEntered:2"); }));
  EXPECT_FALSE(b.rec.Has("CreatedRoom"));
  EXPECT_EQ(b->actorNumber(), 2);
  EXPECT_FALSE(b->isMasterClient());
  ASSERT_EQ(b->room()->players.size(), 2u);
  EXPECT_EQ(b->room()->FindPlayer(1)->userId, "a");  // published
  EXPECT_EQ(b->room()->FindPlayer(1)->nickname, "nick-a");
  EXPECT_EQ(a->room()->FindPlayer(2)->userId, "b");
  EXPECT_EQ(b->room()->plugins, (std::vector<std::string>{"MatchPlugin"}));
}

// A room made without publishUserId still lists its players, but another player's id arrives as an
// empty string. A client goes on knowing its own id.
TEST_F(RoomsTest, UserIdsStayHiddenUnlessPublished) {
  TestClient& a = InRoom("a", "r1");
  TestClient& b = InRoom("b", "r1");
  ASSERT_NE(b->room()->FindPlayer(1), nullptr);
  EXPECT_EQ(b->room()->FindPlayer(1)->userId, "");
  EXPECT_EQ(a->room()->FindPlayer(2)->userId, "");
  EXPECT_EQ(b->localPlayer()->userId, "b");
}

// Both creates are started before any pumping in between, so the two unnamed rooms are asked for
// close together and must still get different names.
TEST_F(RoomsTest, EmptyNameGetsAUniqueServerName) {
  TestClient& a = Connect("a");
  TestClient& b = Connect("b");
  a->CreateRoom("", {});
  b->CreateRoom("", {});
  ASSERT_TRUE(PumpUntil([&] { return a->inRoom() && b->inRoom(); }));
  EXPECT_FALSE(a->room()->name.empty());
  EXPECT_NE(a->room()->name, b->room()->name);
}

// The same call runs for both clients: the first finds no room and creates it, the second finds it
// and joins. Only the first may hear CreatedRoom, and the server must end with one room.
TEST_F(RoomsTest, JoinOrCreateCreatesOnceThenJoins) {
  TestClient& a = InRoom("a", "shared");
  TestClient& b = InRoom("b", "shared");
  EXPECT_TRUE(a.rec.Has("CreatedRoom"));
  EXPECT_FALSE(b.rec.Has("CreatedRoom"));
  EXPECT_EQ(b->room()->name, "shared");
  EXPECT_EQ(server->roomCount(), 1u);
}

// One shape: set up a room, then one operation fails with a code.
struct FailureCase {
  const char* name;
  // Given to each filler, so the first filler creates "r" with them. With no fillers there is no
  // room and they have no effect.
  RoomOptions options;
  int fillers;  ///< players already in the room "r"
  // Runs on a client that is connected but in no room. It only starts the operation; the test does
  // the waiting.
  std::function<void(RoomClient&)> op;
  // Names the callback that ends the wait. It follows the operation called rather than the cause:
  // too many expected users gives CreateRoomFailed from CreateRoom but JoinRoomFailed from
  // JoinOrCreateRoom.
  const char* callback;
  ErrorCode code;
};

class RoomFailureTest : public RoomFixture, public ::testing::WithParamInterface<FailureCase> {};

// After the refusal the client must be back at ConnectedToMaster and outside any room, so that it
// could try another operation without reconnecting.
TEST_P(RoomFailureTest, FailsWithCodeAndMessage) {
  StartServer();
  const FailureCase& fc = GetParam();
  for (int i = 0; i < fc.fillers; ++i) InRoom("f" + std::to_string(i), "r", fc.options);
  TestClient& c = Connect("late");
  fc.op(*c.client);
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has(fc.callback); }));
  EXPECT_EQ(c.rec.lastCode, fc.code);
  EXPECT_FALSE(c.rec.lastMessage.empty());
  EXPECT_FALSE(c->inRoom());
  EXPECT_EQ(c->clientState(), ClientState::ConnectedToMaster);
}

// The limit is narrowed to 8 bits, so n has to stay within 0 to 255; 256 would turn into 0. Zero
// does not mean a room without seats: the closed cases use it and their filler still gets in.
RoomOptions Limit(int n, bool open = true) {
  RoomOptions o;
  o.maxPlayers = std::uint8_t(n);
  o.isOpen = open;
  return o;
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomFailureTest,
    ::testing::Values(
        FailureCase{"NameTaken",
                    {},
                    1,
                    [](RoomClient& c) { c.CreateRoom("r", {}); },
                    "CreateRoomFailed",
                    ErrorCode::RoomNameTaken},
        FailureCase{"MoreExpectedThanSeats",
                    {},
                    0,
                    [](RoomClient& c) {
                      // The creator needs a seat as well: 1 + 2 expected users makes 3, over the
                      // limit of 2, so the request is invalid before anybody else is in the room.
                      c.CreateRoom("r", Limit(2), {"m1", "m2"});
                    },
                    "CreateRoomFailed",
                    ErrorCode::InvalidArgument},
        FailureCase{"MoreExpectedThanSeatsViaJoinOrCreate",
                    {},
                    0,
                    [](RoomClient& c) {
                      // The same 3 seats against a limit of 2, this time through the call that
                      // would have to create the room because no filler made it.
                      c.JoinOrCreateRoom("r", Limit(2), {"m1", "m2"});
                    },
                    "JoinRoomFailed",
                    ErrorCode::InvalidArgument},
        FailureCase{
            "NotFound", {}, 0, [](RoomClient& c) { c.JoinRoom("nope"); }, "JoinRoomFailed", ErrorCode::RoomNotFound},
        FailureCase{"Full", Limit(2), 2, [](RoomClient& c) { c.JoinRoom("r"); }, "JoinRoomFailed", ErrorCode::RoomFull},
        FailureCase{"FullViaJoinOrCreate", Limit(1), 1, [](RoomClient& c) { c.JoinOrCreateRoom("r", {}); },
                    "JoinRoomFailed", ErrorCode::RoomFull},
        FailureCase{"Closed", Limit(0, false), 1, [](RoomClient& c) { c.JoinRoom("r"); }, "JoinRoomFailed",
                    ErrorCode::RoomClosed},
        FailureCase{"NoMatchWhenFull", Limit(1), 1, [](RoomClient& c) { c.JoinRandomRoom({}); }, "RandomJoinFailed",
                    ErrorCode::NoMatchFound},
        FailureCase{"NoMatchWhenClosed", Limit(0, false), 1, [](RoomClient& c) { c.JoinRandomRoom({}); },
                    "RandomJoinFailed", ErrorCode::NoMatchFound},
        FailureCase{"NoMatchOnProperty",
                    {},
                    1,
                    [](RoomClient& c) {
                      // The filler's room has no "mode" property at all, and a missing key counts
                      // as a mismatch just as a different value would.
                      c.JoinRandomRoom({{"mode", Value("ctf")}});
                    },
                    "RandomJoinFailed",
                    ErrorCode::NoMatchFound},
        FailureCase{"NoMatchOnPlayerLimit", Limit(4), 1, [](RoomClient& c) { c.JoinRandomRoom({}, 8); },
                    "RandomJoinFailed", ErrorCode::NoMatchFound},
        FailureCase{"SqlFilterRefused",
                    {},
                    1,
                    [](RoomClient& c) { c.JoinRandomRoom({}, 0, MatchmakingMode::FillRoom, "", "C0 = 1"); },
                    "RandomJoinFailed",
                    ErrorCode::InvalidArgument}),
    [](const auto& info) { return std::string(info.param.name); });

// Both rooms carry myroom_team, so each join needs its second condition to tell them apart: the
// map property for c, the player limit for d.
TEST_F(RoomsTest, RandomJoinMatchesEveryExpectedPropertyAndLimit) {
  RoomOptions team;
  team.maxPlayers = 4;
  team.customProperties = {{"myroom_team", Value(true)}, {"map", Value(2)}};
  RoomOptions other;
  other.maxPlayers = 30;
  other.customProperties = {{"myroom_team", Value(true)}};
  InRoom("a", "other", other);
  InRoom("b", "team", team);
  TestClient& c = Connect("c");
  c->JoinRandomRoom({{"myroom_team", Value(true)}, {"map", Value(2)}});
  ASSERT_TRUE(PumpUntil([&] { return c->inRoom(); }));
  EXPECT_EQ(c->room()->name, "team");
  TestClient& d = Connect("d");
  // By now "team" holds b and c while "other" holds only a, so it is the limit of 30 that leads d
  // to "other", not the number of players.
  d->JoinRandomRoom({{"myroom_team", Value(true)}}, 30);
  ASSERT_TRUE(PumpUntil([&] { return d->inRoom(); }));
  EXPECT_EQ(d->room()->name, "other");
}

TEST_F(RoomsTest, FillRoomPicksTheFullestFittingRoomOldestOnTies) {
  RoomOptions o;
  o.maxPlayers = 5;
  InRoom("a1", "small", o);  // 1 player, oldest
  for (auto u : {"b1", "b2", "b3"}) InRoom(u, "older-full", o);
  for (auto u : {"c1", "c2", "c3"}) InRoom(u, "newer-full", o);
  RoomOptions tiny;
  // With 4 of 4 this room has more players than either room of 3, so choosing by player count
  // without looking for a free seat would land here.
  tiny.maxPlayers = 4;
  for (auto u : {"d1", "d2", "d3", "d4"}) InRoom(u, "packed", tiny);  // full: never picked
  std::vector<std::string> picks;
  for (auto u : {"x1", "x2", "x3"}) {
    TestClient& x = Connect(u);
    x->JoinRandomRoom({}, 0, MatchmakingMode::FillRoom);
    ASSERT_TRUE(PumpUntil([&] { return x->inRoom(); }));
    picks.push_back(x->room()->name);
  }
  // older-full reaches 5 with x1+x2 ... it had 3: x1 -> 4, x2 -> 5 (full), x3 -> newer-full.
  EXPECT_EQ(picks, (std::vector<std::string>{"older-full", "older-full", "newer-full"}));
}

// Four joins over three rooms show the wrap: the fourth goes back to r1. The joiners stay in their
// rooms, so the order cannot come from picking the emptiest or the fullest.
TEST_F(RoomsTest, SerialMatchingGoesRoundTheRoomsInOrder) {
  for (auto r : {"r1", "r2", "r3"}) InRoom(std::string("owner-") + r, r);
  std::vector<std::string> picks;
  for (int i = 0; i < 4; ++i) {
    TestClient& x = Connect("x" + std::to_string(i));
    x->JoinRandomRoom({}, 0, MatchmakingMode::SerialMatching);
    ASSERT_TRUE(PumpUntil([&] { return x->inRoom(); }));
    picks.push_back(x->room()->name);
  }
  EXPECT_EQ(picks, (std::vector<std::string>{"r1", "r2", "r3", "r1"}));
}

// The pick is random, so only the excluded room can be checked. Drawing evenly from all three
// rooms would miss "closed" six times running with a chance of (2/3)^6, about 9%, so six joins
// expose a missing check in most runs.
TEST_F(RoomsTest, RandomMatchingOnlyPicksFittingRooms) {
  RoomOptions closed;
  closed.isOpen = false;
  InRoom("a", "open1");
  InRoom("b", "open2");
  InRoom("c", "closed", closed);
  for (int i = 0; i < 6; ++i) {
    TestClient& x = Connect("x" + std::to_string(i));
    x->JoinRandomRoom({}, 0, MatchmakingMode::RandomMatching);
    ASSERT_TRUE(PumpUntil([&] { return x->inRoom(); }));
    EXPECT_NE(x->room()->name, "closed");
  }
}

TEST_F(RoomsTest, ExpectedUsersHoldSeatsUntilTheyJoinOrSixtySecondsPass) {
  // SetUp has already started a server. It is dropped so that the longer peer timeout is set
  // before the next one starts; 600000 ms leaves ample room for the jump of 60000.
  server.reset();
  settings.peerTimeoutMs = 600000;  // the clock jumps a minute below
  StartServer();
  RoomOptions o;
  o.maxPlayers = 3;
  TestClient& leader = Connect("leader");
  // The leader and two reserved seats use up all 3 places, so the stranger is told the room is
  // full while only one player is in it.
  leader->CreateRoom("match", o, {"m1", "m2"});
  ASSERT_TRUE(PumpUntil([&] { return leader->inRoom(); }));
  EXPECT_EQ(leader->room()->expectedUsers, (std::vector<std::string>{"m1", "m2"}));

  TestClient& stranger = Connect("stranger");
  stranger->JoinRoom("match");
  ASSERT_TRUE(PumpUntil([&] { return stranger.rec.Has("JoinRoomFailed"); }));
  EXPECT_EQ(stranger.rec.lastCode, ErrorCode::RoomFull);

  TestClient& m1 = Connect("m1");
  m1->JoinRoom("match");
  ASSERT_TRUE(PumpUntil([&] { return m1->inRoom(); }));

  // m2's seat is still held; after 60 s it is released.
  stranger.rec.events.clear();
  // Two players and m2's reservation still make 3. The record was cleared beforehand because Has
  // would otherwise find the first JoinRoomFailed and end the wait at once.
  stranger->JoinRoom("match");
  ASSERT_TRUE(PumpUntil([&] { return stranger.rec.Has("JoinRoomFailed"); }));
  now += 60000;
  // Gives the server frames at the new time, so the reservation has lapsed before the stranger
  // tries again.
  Pump(30);
  stranger.rec.events.clear();
  stranger->JoinRoom("match");
  ASSERT_TRUE(PumpUntil([&] { return stranger->inRoom(); }));
}

// A random join needs seats for the joiner and everyone it expects. One player in a room of 3
// leaves 2 free: the leader with two others needs 3 and finds no match, while solo with m1 needs 2
// and fits.
TEST_F(RoomsTest, RandomJoinWithExpectedUsersNeedsSeatsForAll) {
  RoomOptions o;
  o.maxPlayers = 3;
  InRoom("a", "r", o);
  TestClient& leader = Connect("leader");
  leader->JoinRandomRoom({}, 0, MatchmakingMode::FillRoom, "", "", {"m1", "m2"});
  ASSERT_TRUE(PumpUntil([&] { return leader.rec.Has("RandomJoinFailed"); }));
  EXPECT_EQ(leader.rec.lastCode, ErrorCode::NoMatchFound);
  TestClient& solo = Connect("solo");
  solo->JoinRandomRoom({}, 0, MatchmakingMode::FillRoom, "", "", {"m1"});
  ASSERT_TRUE(PumpUntil([&] { return solo->inRoom(); }));
  // The seat is held on the server under the expected user's id, although m1 has never connected.
  EXPECT_EQ(server->FindRoom("r")->reservations.count("m1"), 1u);
}

// With actor 1 gone, 2 is the lowest of 2 and 3. Both remaining clients must report the same new
// master, and the one who left returns to ConnectedToMaster.
TEST_F(RoomsTest, MasterSwitchesToLowestRemainingActorWhenMasterLeaves) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  TestClient& c = InRoom("c", "r");
  a->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("MasterSwitched:2") && c.rec.Has("MasterSwitched:2"); }));
  EXPECT_TRUE(b->isMasterClient());
  EXPECT_FALSE(c->isMasterClient());
  EXPECT_TRUE(c.rec.Has("PlayerLeft:1"));
  EXPECT_TRUE(a.rec.Has("LeftRoom"));
  EXPECT_EQ(a->clientState(), ClientState::ConnectedToMaster);
  // A non-master leaving switches nothing.
  c->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("PlayerLeft:3"); }));
  EXPECT_EQ(b.rec.Count("MasterSwitched:2"), 1);
}

// Room "r" is gone as soon as the leave has settled. "kept" stays with nobody in it until its 5000
// ms have passed.
TEST_F(RoomsTest, LastPlayerLeavingClosesTheRoomUnlessItHasAnEmptyTtl) {
  TestClient& a = InRoom("a", "r");
  RoomOptions keep;
  keep.emptyRoomTtlMs = 5000;
  TestClient& b = InRoom("b", "kept", keep);
  a->LeaveRoom();
  b->LeaveRoom();
  Settle();
  EXPECT_EQ(server->FindRoom("r"), nullptr);
  ASSERT_NE(server->FindRoom("kept"), nullptr);
  now += 5000;
  Pump(30);
  EXPECT_EQ(server->FindRoom("kept"), nullptr);
}

// Leaving with true gives up the connection to the room but not the seat. The others hear
// PlayerLeft and still find the player listed as inactive, and a rejoin gets the same actor number
// back.
TEST_F(RoomsTest, PlayerTtlKeepsTheSeatForARejoin) {
  RoomOptions o;
  o.playerTtlMs = 10000;
  o.emptyRoomTtlMs = 2000;
  o.plugins = {"MatchPlugin"};
  TestClient& a = InRoom("a", "r", o);
  TestClient& b = InRoom("b", "r", o);
  b->LeaveRoom(true);
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("PlayerLeft:2"); }));
  EXPECT_TRUE(a->room()->FindPlayer(2)->isInactive);
  b->RejoinRoom("r");
  ASSERT_TRUE(PumpUntil([&] { return b->inRoom(); }));
  EXPECT_EQ(b->actorNumber(), 2);
  // The rejoiner sees the room as a joiner would.
  EXPECT_EQ(b->room()->plugins, (std::vector<std::string>{"MatchPlugin"}));
  EXPECT_EQ(b->room()->emptyRoomTtlMs, 2000);
  EXPECT_EQ(b->room()->playerTtlMs, 10000);
  // Without a rejoin the seat goes when the time-to-live runs out.
  b->LeaveRoom(true);
  Settle();
  now += 10000;
  Pump(30);
  // The room itself is still there because a never left; only the slot of actor 2 has been
  // removed.
  EXPECT_EQ(server->FindRoom("r")->slots.count(2), 0u);
}

// Kept seats hold a room open even when all its players are away and it has no empty-room time of
// its own. Once the last seat expires the room must close, drop out of the lobby list and free its
// name.
TEST_F(RoomsTest, RoomsWhoseLastKeptSeatsExpireCloseAndLeaveTheLobbyList) {
  TestClient& l = Connect("lobbyist");
  l->JoinLobby();
  ASSERT_TRUE(PumpUntil([&] { return l.rec.Has("RoomList"); }));
  RoomOptions o;
  o.playerTtlMs = 3000;
  // Several rooms, so that closing one while the server walks its rooms would show.
  std::vector<TestClient*> owners;
  for (int i = 0; i < 4; ++i) owners.push_back(&InRoom("a" + std::to_string(i), "kept" + std::to_string(i), o));
  now += 1000;
  ASSERT_TRUE(PumpUntil([&] { return l->roomList().size() == 4; }));
  for (TestClient* c : owners) c->client->LeaveRoom(true);
  Settle();
  EXPECT_EQ(server->roomCount(), 4u);  // seats kept
  now += 3000;
  Pump(30);
  EXPECT_EQ(server->roomCount(), 0u);
  now += 1000;
  ASSERT_TRUE(PumpUntil([&] { return l->roomList().empty(); }));
  // The server goes on serving.
  TestClient& late = InRoom("late", "kept0");
  // CreatedRoom shows that "kept0" was made anew and not joined as a leftover.
  EXPECT_TRUE(late.rec.Has("CreatedRoom"));
}

TEST_F(RoomsTest, PropertiesReachEveryoneAndNullRemoves) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  // Two keys in one call arrive as one RoomProps callback, which is why the removal below waits
  // for a count of 2.
  a->SetRoomProperties({{"score", Value(3)}, {"gone", Value("x")}});
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("RoomProps"); }));
  EXPECT_EQ(b->room()->customProperties.at("score"), Value(3));
  // A null value is not stored: it deletes the key for everyone in the room.
  a->SetRoomProperties({{"gone", Value()}});
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Count("RoomProps") == 2; }));
  EXPECT_EQ(b->room()->customProperties.count("gone"), 0u);
  b->SetLocalPlayerProperties({{"team", Value(1)}});
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("PlayerProps:2"); }));
  EXPECT_EQ(a->room()->FindPlayer(2)->customProperties.at("team"), Value(1));
}

// The message is built by hand because SetLocalPlayerProperties takes no actor. Here b, actor 2
// and not master, names actor 1, and the server must leave that player's properties alone.
TEST_F(RoomsTest, NonMasterCannotSetAnotherPlayersProperties) {
  TestClient& a = InRoom("a", "r");
  TestClient& b = InRoom("b", "r");
  roomproto::ClientMessage m;
  m.mutable_set_properties()->set_actor(1);
  auto* p = m.mutable_set_properties()->add_properties();
  p->set_key("team");
  p->mutable_value()->set_i(2);
  b->SendRaw(m);
  // A refused change gives a no callback to wait for, so the traffic is left to settle before
  // checking that nothing arrived.
  Settle();
  EXPECT_FALSE(a.rec.Has("PlayerProps:1"));
  EXPECT_EQ(a->room()->FindPlayer(1)->customProperties.count("team"), 0u);
}

// The first RoomList may be empty; later changes come as RoomListUpdate. Only visible rooms are
// listed, each with just the custom properties named in its lobbyProperties.
TEST_F(RoomsTest, LobbyListsVisibleRoomsWithListedPropertiesAndUpdates) {
  TestClient& l = Connect("lobbyist");
  l->JoinLobby();
  ASSERT_TRUE(PumpUntil([&] { return l.rec.Has("RoomList"); }));
  EXPECT_TRUE(l->inLobby());
  EXPECT_TRUE(l->roomList().empty());
  RoomOptions o;
  o.maxPlayers = 4;
  o.customProperties = {{"myroom_team", Value(true)}, {"secret", Value(1)}};
  o.lobbyProperties = {"myroom_team"};
  // This client is the second one made, after the lobbyist, and is therefore the clients[1] whose
  // leaving closes "team" below.
  InRoom("a", "team", o);
  RoomOptions hidden;
  hidden.isVisible = false;
  InRoom("b", "hidden", hidden);
  now += 1000;
  ASSERT_TRUE(PumpUntil([&] { return l.rec.Has("RoomListUpdate"); }));
  ASSERT_EQ(l->roomList().size(), 1u);
  const RoomInfo& info = l->roomList()[0];
  EXPECT_EQ(info.name, "team");
  EXPECT_EQ(info.playerCount, 1);
  EXPECT_EQ(info.maxPlayers, 4);
  EXPECT_EQ(info.customProperties.count("myroom_team"), 1u);
  EXPECT_EQ(info.customProperties.count("secret"), 0u);
  // Counts the player in the hidden room too: one in "team" and one in "hidden", although only
  // "team" is listed.
  EXPECT_EQ(l->counts().playersInRooms, 2);
  // The room closes: the next update removes it.
  clients[1]->client->LeaveRoom();
  Settle();
  now += 1000;
  ASSERT_TRUE(PumpUntil([&] { return l->roomList().empty(); }));
  l->LeaveLobby();
  ASSERT_TRUE(PumpUntil([&] { return l.rec.Has("LeftLobby"); }));
  EXPECT_FALSE(l->inLobby());
}

// Answers come back in the order asked, so the indexes below stand for the names in the request. A
// user who never connected still gets an entry, marked offline.
TEST_F(RoomsTest, PresenceReportsOnlineInRoomAndRoomName) {
  InRoom("friend-in-room", "r7");
  Connect("friend-online");
  TestClient& me = Connect("me");
  me->FindFriends({"friend-in-room", "friend-online", "friend-offline"});
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Has("FriendList"); }));
  ASSERT_TRUE(me->friendList().has_value());
  const auto& f = *me->friendList();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_TRUE(f[0].isOnline && f[0].isInRoom);
  EXPECT_EQ(f[0].room, "r7");
  EXPECT_TRUE(f[1].isOnline);
  EXPECT_FALSE(f[1].isInRoom);
  EXPECT_FALSE(f[2].isOnline);
}

}  // namespace
}  // namespace roomtest
