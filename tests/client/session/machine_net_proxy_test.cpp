// The scene-wide bridge between two players: callbacks as "NET / ..." events,
// the connection-state watcher, the three remote calls and their readers.
#include "client/session/machine_net_proxy.h"

#include "client/session/network_event_actions.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

// Tests listen to all four, so that a count of 0 means the event was not raised and not merely
// that no machine was waiting for it.
const std::vector<std::string> kStateEvents = {"NET / STATE : DISCONNECTED", "NET / STATE : CONNECTING",
                                               "NET / STATE : CONNECTED", "NET / STATE : DISCONNECTING"};

// Every player here has one bridge machine that listens to the events its test names. A test reads
// the outcome from the transitions that machine took, from its variables and from the console
// shared by all players.
class BridgeTest : public SessionFixture {
 protected:
  void SetUp() override {
    globalEvents = {"ECHO", "ECHO TEXT", "ECHO DATA", "NET / JOINED ROOM"};
    StartServer();
  }
  /// A player whose bridge machine listens to `events`.
  Player& Make(const std::string& nick, const std::vector<std::string>& events,
               const nlohmann::json& variables = nlohmann::json::array(),
               const nlohmann::json& actions = nlohmann::json::object()) {
    Player& p = AddPlayer("u-" + nick, nick);
    p.MakeBridge(Listener("Bridge", events, variables, actions));
    return p;
  }
};

// The watcher compares the current state with the last one it saw and raises an event only when
// they differ. Its memory starts at disconnected, so a bridge that has never connected stays
// silent.
TEST_F(BridgeTest, StateEventsOnlyOnChangesEachOnceStartingFromDisconnected) {
  std::vector<std::string> events = kStateEvents;
  events.push_back("NET / CONNECTED TO MASTER");
  Player& a = Make("alice", events);
  // Twenty steps without a connection. A watcher that reported its first observation would raise
  // the disconnected event here.
  Pump(20);
  for (const auto& e : kStateEvents) EXPECT_EQ(a.TakenEvent(e), 0) << e;

  ASSERT_TRUE(a.conn->Connect(Address()));
  ASSERT_TRUE(PumpUntil([&] { return a.TakenEvent("NET / CONNECTED TO MASTER") == 1; }));
  // More steps in an unchanged state, in which a watcher that repeated itself would push the
  // counts past 1.
  Pump(20);
  EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- NET / STATE : CONNECTING"), 1);
  EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- NET / STATE : CONNECTED"), 1);
  // Connecting must not pass through a reported disconnect, so the count is still 0 until the
  // explicit one below.
  EXPECT_EQ(a.TakenEvent("NET / STATE : DISCONNECTED"), 0);
  EXPECT_EQ(console.Count("Machine net proxy:OnConnectedToMaster"), 1);
  EXPECT_EQ(a.bridge->lastConnectionState, roomnet::ConnectionState::Connected);

  a.client().Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return a.TakenEvent("NET / STATE : DISCONNECTED") == 1; }));
  // The same check for repeats after the disconnect: both totals must stay at 1.
  Pump(10);
  EXPECT_EQ(a.TakenEvent("NET / STATE : DISCONNECTED"), 1);
  EXPECT_EQ(a.TakenEvent("NET / STATE : CONNECTED"), 1);
}

// Each callback: what it stores, the event it raises and the debug line.
TEST_F(BridgeTest, EveryCallbackRaisesItsEventWithItsDebugLine) {
  // One row of the table: the callback to call, the event it must raise and the debug line it must
  // write.
  struct Case {
    std::function<void(MachineNetProxy&)> call;
    std::string event, line;
  };
  // Bob is made up and in no room. The callbacks are called directly on the bridge, so this test
  // needs no second player and no connection.
  const roomnet::RoomPlayer bob{7, "u-bob", "bob", {}};
  // The lines are compared as text, so their spacing and spelling are part of what is tested.
  // Players and causes are rendered with the same ToString the bridge's line relies on, which
  // keeps the table independent of that format. The order of the rows matters as well, because the
  // checks after the loop look at what the last calls left behind.
  const std::vector<Case> cases = {
      {[](auto& b) { b.OnConnectedToService(); }, "NET / CONNECTED TO SERVICE",
       "Machine net proxy:OnConnectedToService"},
      {[](auto& b) { b.OnConnectedToMaster(); }, "NET / CONNECTED TO MASTER", "Machine net proxy:OnConnectedToMaster"},
      {[](auto& b) { b.OnDisconnected(roomnet::DisconnectCause::None); }, "NET / DISCONNECTED FROM SERVICE",
       "Machine net proxy:OnDisconnectedFromService"},
      {[](auto& b) { b.OnConnectionFail(roomnet::DisconnectCause::ServerTimeout); }, "NET / CONNECTION FAIL",
       std::string("Machine net proxy:OnConnectionFail ") + roomnet::ToString(roomnet::DisconnectCause::ServerTimeout)},
      {[](auto& b) { b.OnFailedToConnect(roomnet::DisconnectCause::ExceptionOnConnect); },
       "NET / FAILED TO CONNECT TO SERVICE",
       std::string("Machine net proxy:OnFailedToConnectToService ") +
           roomnet::ToString(roomnet::DisconnectCause::ExceptionOnConnect)},
      {[](auto& b) { b.OnCustomAuthenticationFailed("bad token"); }, "NET / CUSTOM AUTHENTICATION FAILED",
       "Machine net proxy: OnCustomAuthenticationFailed: bad token"},
      {[](auto& b) { b.OnJoinedLobby(); }, "NET / JOINED LOBBY", "Machine net proxy:OnJoinedLobby"},
      {[](auto& b) { b.OnLeftLobby(); }, "NET / LEFT LOBBY", "Machine net proxy:OnLeftLobby"},
      {[](auto& b) { b.OnReceivedRoomList(); }, "NET / RECEIVED ROOM LIST", "Machine net proxy:OnReceivedRoomList"},
      {[](auto& b) { b.OnReceivedRoomListUpdate(); }, "NET / RECEIVED ROOM LIST UPDATE",
       "Machine net proxy:OnReceivedRoomListUpdate"},
      {[](auto& b) { b.OnCreatedRoom(); }, "NET / CREATED ROOM", "Machine net proxy:OnCreatedRoom: "},
      {[](auto& b) { b.OnCreateRoomFailed(roomnet::ErrorCode::RoomNameTaken, ""); }, "NET / CREATE ROOM FAILED",
       "Machine net proxy:OnCreateRoomFailed"},
      {[](auto& b) { b.OnJoinRoomFailed(roomnet::ErrorCode::RoomFull, ""); }, "NET / JOIN ROOM FAILED",
       "Machine net proxy:OnJoinRoomFailed"},
      {[](auto& b) { b.OnRandomJoinFailed(roomnet::ErrorCode::NoMatchFound, ""); }, "NET / RANDOM JOIN FAILED",
       "Machine net proxy:OnRandomJoinFailed"},
      {[](auto& b) { b.OnLeftRoom(); }, "NET / LEFT ROOM", "Machine net proxy:OnLeftRoom (local)"},
      {[bob](auto& b) { b.OnPlayerEntered(bob); }, "NET / PLAYER CONNECTED",
       "Machine net proxy: OnRoomPlayerConnected: " + bob.ToString()},
      {[bob](auto& b) { b.OnPlayerLeft(bob); }, "NET / PLAYER DISCONNECTED",
       "Machine net proxy:OnPlayerDisconneced: " + bob.ToString()},
      {[bob](auto& b) { b.OnMasterClientSwitched(bob); }, "NET / MASTER CLIENT SWITCHED",
       "Machine net proxy:OnMasterClientSwitched: " + bob.ToString()},
      {[](auto& b) { b.OnRoomPropertiesChanged({}); }, "NET / CUSTOM ROOM PROPERTIES CHANGED",
       "Machine net proxy:OnCustomRoomPropertiesChanged"},
      {[bob](auto& b) { b.OnPlayerPropertiesChanged(bob, {}); }, "NET / PLAYER PROPERTIES CHANGED",
       "Machine net proxy:OnPlayerPropertiesChanged:" + bob.ToString()},
      {[](auto& b) { b.OnFriendListUpdated({}); }, "NET / FRIEND LIST UPDATED",
       "Machine net proxy:OnUpdatedFriendList "},
      {[](auto& b) { b.OnMaxUsersReached(); }, "NET / MAX CCU REACHED", "Machine net proxy:OnMaxCcuReached"},
  };
  std::vector<std::string> events;
  for (const auto& c : cases) events.push_back(c.event);
  Player& a = Make("alice", events);
  // Lets the bridge machine start, since the callbacks below are called without any connection to
  // wait for.
  Pump(2);
  // The flag is static and may still be set by an earlier test. Resetting it ties the check after
  // the loop to this run.
  MachineNetProxy::lastAuthenticationFailed = false;
  for (const auto& c : cases) {
    // Cleared for each row, so that a line written by an earlier callback cannot be counted for
    // this one.
    console.Clear();
    c.call(*a.bridge);
    // There is no step between the call and this check: the event is delivered before the callback
    // returns.
    EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- " + c.event), 1) << c.event;
    EXPECT_EQ(console.Count(c.line), 1) << c.line;
  }
  // Three rows pass a cause: None, then ServerTimeout, then ExceptionOnConnect. Each overwrites
  // the one before, so the last remains.
  EXPECT_EQ(a.bridge->lastDisconnectCause, roomnet::DisconnectCause::ExceptionOnConnect);
  EXPECT_TRUE(MachineNetProxy::lastAuthenticationFailed);
  EXPECT_EQ(MachineNetProxy::lastAuthenticationDebugMessage, "bad token");
  ASSERT_TRUE(a.bridge->lastMessagePlayer);
  EXPECT_EQ(a.bridge->lastMessagePlayer->nickname, "bob");

  // A change whose first element names no player clears the sender.
  a.bridge->OnPlayerPropertiesChanged(roomnet::RoomPlayer{}, {});
  EXPECT_FALSE(a.bridge->lastMessagePlayer);

  // With debug off the events still go, without the lines.
  a.bridge->debug = false;
  console.Clear();
  a.bridge->OnJoinedLobby();
  // One from the table and one from this call with debug off.
  EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- NET / JOINED LOBBY"), 2);
  EXPECT_EQ(console.Count("Machine net proxy:OnJoinedLobby"), 0);
}

/// Starts a loose machine (outside the scene) that also listens for "NET / JOINED ROOM".
class StartLateListener : public fsm::Action {
 public:
  // The registry creates the action from its type name, so the test cannot hand it anything
  // directly. This static hook carries the test's code in, and while it is empty the action just
  // finishes.
  static inline std::function<void()> onEnter;
  void OnEnter() override {
    if (onEnter) onEnter();
    Finish();
  }
};

// The bridge's own reaction to "NET / JOINED ROOM" starts another machine in the middle of the
// broadcast. Machines that were already running must get the event, and the newcomer must not,
// although it listens for it.
TEST_F(BridgeTest, MachineStartedWhileJoinedRoomIsDeliveredDoesNotGetIt) {
  Player& a = AddPlayer("u-alice", "alice");
  // Registered before the bridge is made, because the bridge's definition refers to the action by
  // this name.
  a.registry.Register<StartLateListener>("StartLateListener");
  a.MakeBridge(Listener("Bridge", {"NET / JOINED ROOM"}, nlohmann::json::array(),
                        {{"NET / JOINED ROOM", {{{"type", "StartLateListener"}}}}}));
  a.bridge->debug = false;
  // Runs inside the delivery of the event. The new machine goes into the player's `loose` list,
  // which keeps it alive for the checks after the broadcast.
  StartLateListener::onEnter = [&a] {
    a.loose.push_back(std::make_unique<fsm::Machine>(a.Definition(Listener("Late", {"NET / JOINED ROOM"})), a.runtime));
    ASSERT_TRUE(a.loose.back()->Build());
    a.loose.back()->Start();
  };
  engine::GameObject& other = a.eng.scene().CreateObject("Other");
  // A running machine on an unrelated object, to show that the broadcast covers the scene and not
  // only the bridge.
  a.AddMachine(other, Listener("Early", {"NET / JOINED ROOM"}));
  Join(a);
  Pump(5);
  // The hook is static and captures the local `a` by reference, so it must not outlive this test.
  StartLateListener::onEnter = nullptr;
  EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- NET / JOINED ROOM"), 1);
  EXPECT_EQ(a.Taken("Other/Early <- NET / JOINED ROOM"), 1);
  ASSERT_EQ(a.loose.size(), 1u);
  EXPECT_EQ(a.Taken("Late <- NET / JOINED ROOM"), 0);
  // Still in its start state, so the event did not reach it by another way either.
  EXPECT_EQ(a.loose[0]->ActiveStateName(), "Idle");
  // Written whatever `debug` says.
  EXPECT_EQ(console.Count("post NET / JOINED ROOM broadcasting"), 1);
  EXPECT_FALSE(console.Contains("Machine net proxy:OnJoinedRoom: "));
}

// Covers a call to one player, a call with text and a call with values. Both players use the same
// machine, so the variables Bob's actions fill have the same names as the ones Alice sends from.
TEST_F(BridgeTest, ThreeCallsReachTheOtherPlayerWithSenderTextAndValues) {
  const nlohmann::json vars = {{{"name", "n"}, {"type", "int"}, {"value", 0}},
                               {{"name", "s"}, {"type", "string"}, {"value", ""}},
                               {{"name", "v"}, {"type", "vector3"}, {"value", {0, 0, 0}}},
                               {{"name", "who"}, {"type", "string"}, {"value", ""}},
                               {{"name", "said"}, {"type", "string"}, {"value", ""}}};
  // `storeData` is filled by position: the first value received goes to "n", the second to "s",
  // the third to "v". `selfObj` points the reader at its own object, which carries the bridge that
  // knows the sender's name.
  const nlohmann::json actions = {{"ECHO DATA",
                                   {{{"type", "RpcGetEventData_custom"},
                                     {"storeData", {{{"var", "n"}}, {{"var", "s"}}, {{"var", "v"}}}},
                                     {"selfObj", {{"ref", "."}}},
                                     {"senderName", {{"var", "who"}}}}}},
                                  {"ECHO TEXT", {{{"type", "GetEventText"}, {"storeText", {{"var", "said"}}}}}}};
  Player& a = Make("alice", {"ECHO", "ECHO TEXT", "ECHO DATA"}, vars, actions);
  Player& b = Make("bob", {"ECHO", "ECHO TEXT", "ECHO DATA"}, vars, actions);
  Join(a);
  Join(b);
  Pump(5);
  const roomnet::RoomPlayer* bobSeen = a.client().room()->FindPlayer(b.client().actorNumber());
  ASSERT_NE(bobSeen, nullptr);
  // A copy, so that the target does not depend on the room's player list while the steps below
  // run.
  const roomnet::RoomPlayer toBob = *bobSeen;

  console.Clear();
  ASSERT_TRUE(a.bridge->SendEventToPlayer(toBob, "ECHO"));
  ASSERT_TRUE(PumpUntil([&] { return b.TakenEvent("ECHO") == 1; }));
  EXPECT_EQ(console.Count("RPC to send global Fsm Event:ECHO to player:" + toBob.ToString()), 1);
  ASSERT_TRUE(b.bridge->lastMessagePlayer);
  EXPECT_EQ(b.bridge->lastMessagePlayer->nickname, "alice");
  // A call to one player is not echoed to its sender.
  EXPECT_EQ(a.TakenEvent("ECHO"), 0);

  ASSERT_TRUE(a.bridge->SendEventWithStringToGroup(roomnet::TargetGroup::Others, "ECHO TEXT", "over"));
  ASSERT_TRUE(PumpUntil([&] { return b.TakenEvent("ECHO TEXT") == 1; }));
  // The text is picked up by the action in the "ECHO TEXT" state, so this checks the reader as
  // well as the transport.
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "said")->As<std::string>(), "over");
  EXPECT_EQ(console.Count("RPC to send string:over  with global Fsm Event:ECHO TEXT to target:Others"), 1);
  // The first line is written when sending and this one when receiving. Each appears once,
  // although both players share the console.
  EXPECT_EQ(console.Count("alice sent RPC string:over from Fsm Event:ECHO TEXT"), 1);

  fsm::Variable* n = a.Var(kMachineNetProxyName, "n");
  fsm::Variable* s = a.Var(kMachineNetProxyName, "s");
  fsm::Variable* v = a.Var(kMachineNetProxyName, "v");
  // Set just before sending, since the call carries the values the variables hold at that moment.
  n->value = 42;
  s->value = std::string("hello");
  v->value = glm::vec3(1, 2, 3);
  ASSERT_TRUE(a.bridge->SendEventWithDataToGroup(roomnet::TargetGroup::Others, "ECHO DATA", {n, s, v}));
  ASSERT_TRUE(PumpUntil([&] { return b.TakenEvent("ECHO DATA") == 1; }));
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "n")->As<int>(), 42);
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "s")->As<std::string>(), "hello");
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "v")->As<glm::vec3>(), glm::vec3(1, 2, 3));
  // The name comes from the message's sender, not from the data: only three values were sent.
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "who")->As<std::string>(), "alice");
  EXPECT_EQ(console.Count("RPC to send 3 data with global Fsm Event:ECHO DATA to self, with network target:Others"), 1);
  EXPECT_EQ(console.Count("alice sent RPC data len:3 from Fsm Event:ECHO DATA"), 1);
}

// An empty list is a valid payload. It must still raise the event and replace the stored data, and
// the reader must leave its target variables alone.
TEST_F(BridgeTest, EmptyDataRaisesTheEventAndTheReaderCopiesNothing) {
  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 5}},
                               {{"name", "y"}, {"type", "string"}, {"value", "keep"}}};
  const nlohmann::json actions = {
      {"ECHO DATA", {{{"type", "RpcGetEventData_custom"}, {"storeData", {{{"var", "x"}}, {{"var", "y"}}}}}}}};
  Player& a = Make("alice", {"ECHO DATA"}, vars, actions);
  Player& b = Make("bob", {"ECHO DATA"}, vars, actions);
  Join(a);
  Join(b);
  Pump(5);
  // Left-over values for both targets. If the empty call did not replace them, the reader would
  // have 1 to store in "x" instead of leaving it at 5.
  MachineNetProxy::lastrpc_d_data = {engine::Value(1), engine::Value(2)};
  ASSERT_TRUE(a.bridge->SendEventWithDataToGroup(roomnet::TargetGroup::Others, "ECHO DATA", {}));
  ASSERT_TRUE(PumpUntil([&] { return b.TakenEvent("ECHO DATA") == 1; }));
  EXPECT_TRUE(MachineNetProxy::lastrpc_d_data.empty());
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "x")->As<int>(), 5);
  EXPECT_EQ(*b.Var(kMachineNetProxyName, "y")->As<std::string>(), "keep");
  // No selfObj: the reader says the object carries no scene-wide bridge (to the debug file), and finishes.
  EXPECT_EQ(b.bridge->GetComponent<fsm::Fsm>()->machine().ActiveStateName(), "ECHO DATA");
}

// Bob asks for the scene-wide bridge's view, which Alice owns as master. The test itself grants
// nothing: the answer comes from Alice's bridge, which also writes the line.
TEST_F(BridgeTest, OwnershipRequestsAreGrantedWithTheirLine) {
  Player& a = Make("alice", {});
  Player& b = Make("bob", {});
  Join(a);
  Join(b);
  Pump(5);
  ASSERT_TRUE(a.client().isMasterClient());
  // Bob's copy of the view. Alice has one of her own, so the change of owner is checked on both.
  roomnet::NetworkView* view = b.bridge->view();
  ASSERT_EQ(view->ownerActor(), a.client().actorNumber());
  console.Clear();
  ASSERT_TRUE(view->RequestOwnership());
  ASSERT_TRUE(PumpUntil([&] { return view->ownerActor() == b.client().actorNumber(); }));
  const roomnet::RoomPlayer* bob = a.client().room()->FindPlayer(b.client().actorNumber());
  EXPECT_TRUE(console.Contains("OnOwnershipRequest(): Player " + bob->ToString() +
                               " requests ownership of: Machine Net Proxy (view 1)."));
  // Alice's copy may change a few steps after Bob's, so this waits too instead of comparing at
  // once.
  EXPECT_TRUE(PumpUntil([&] { return a.bridge->view()->ownerActor() == b.client().actorNumber(); }));
}

// "PING" is not among the fixture's global events, and the lamp knows it only as an ordinary
// transition out of "Off". The broadcast must reach it all the same.
TEST_F(BridgeTest, BroadCastToAllReachesEveryLiveMachineEvenWithoutAGlobalTransition) {
  Player& a = Make("alice", {"PING"});
  engine::GameObject& o = a.eng.scene().CreateObject("Lamp");
  // Written out by hand, because the machine needs a transition tied to one state.
  a.AddMachine(o, {{"name", "Light"},
                   {"start", "Off"},
                   {"states", {{{"name", "Off"}, {"transitions", {{"PING", "On"}}}}, {{"name", "On"}}}}});
  // Both machines have to be running in their start states first, as the broadcast delivers at
  // once and the counts are read without another step.
  Pump(2);
  a.bridge->BroadCastToAll("PING");
  EXPECT_EQ(a.Taken("Machine Net Proxy/Bridge <- PING"), 1);
  EXPECT_EQ(a.Taken("Lamp/Light <- PING"), 1);
}

}  // namespace
}  // namespace ferrox::session::test
