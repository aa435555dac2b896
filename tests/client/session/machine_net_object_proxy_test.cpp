// The per-object bridge and the synchronisation views: object-scoped calls,
// the delayed "NET / INSTANTIATE", the checks and the streamed variables.
#include "client/session/machine_net_object_proxy.h"

#include "client/session/machine_net_sync_view.h"
#include "client/session/network_event_actions.h"
#include "roomnet/network_session.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

/// Every kind that can be streamed, flagged, in an order that is not the type-group order.
const nlohmann::json kAllKinds = {{{"name", "colour"}, {"type", "color"}, {"value", {0, 0, 0, 1}}, {"sync", true}},
                                  {{"name", "label"}, {"type", "string"}, {"value", ""}, {"sync", true}},
                                  {{"name", "area"}, {"type", "rect"}, {"value", {0, 0, 0, 0}}, {"sync", true}},
                                  {{"name", "hp"}, {"type", "int"}, {"value", 0}, {"sync", true}},
                                  {{"name", "turn"}, {"type", "quaternion"}, {"value", {0, 0, 0, 1}}, {"sync", true}},
                                  {{"name", "pos"}, {"type", "vector3"}, {"value", {0, 0, 0}}, {"sync", true}},
                                  {{"name", "alive"}, {"type", "bool"}, {"value", false}, {"sync", true}},
                                  {{"name", "aim"}, {"type", "vector2"}, {"value", {0, 0}}, {"sync", true}},
                                  {{"name", "speed"}, {"type", "float"}, {"value", 0}, {"sync", true}},
                                  {{"name", "local"}, {"type", "int"}, {"value", 0}},
                                  {{"name", "said"}, {"type", "string"}, {"value", ""}}};

// Two builders on top of SessionFixture. Make has to run before Soldier for the same player,
// because the per-object bridge looks for the scene-wide one as it starts and stays inert when
// there is none.
class ObjectBridgeTest : public SessionFixture {
 protected:
  void SetUp() override {
    globalEvents = {"HIT", "HIT DATA"};
    StartServer();
  }
  Player& Make(const std::string& nick) {
    Player& p = AddPlayer("u-" + nick, nick);
    // The scene-wide machine also listens for "HIT", so a test can tell a call that stayed inside
    // one object from one that leaked to the whole scene.
    p.MakeBridge(Listener("Bridge", {"HIT"}));
    return p;
  }
  /// "Soldier" (view `viewId` observing its machine, per-object bridge) with a child "Arm" and a machine each.
  engine::GameObject& Soldier(Player& p, int viewId, const nlohmann::json& vars = kAllKinds) {
    engine::GameObject& o = p.eng.scene().CreateObject("Soldier");
    // Kept inactive while it is put together, so that the bridge does not start up before the
    // view, the machines and the child are in place.
    o.SetActive(false);
    auto& view = o.AddComponent<roomnet::NetworkView>();
    // Players that give the same `viewId` hold copies of one networked object, which is how a call
    // or a stream finds its counterpart.
    view.SetNetworkIds(viewId, 0, 0, false);
    // "HIT" stores the event's text in "said" and "HIT DATA" stores the first value sent in
    // "local". Neither variable is flagged for sync, so whatever shows up there came with a call
    // and not through the stream.
    fsm::Fsm& body =
        p.AddMachine(o, Listener("Body", {"HIT", "HIT DATA", "NET / INSTANTIATE"}, vars,
                                 {{"HIT", {{{"type", "GetEventText"}, {"storeText", {{"var", "said"}}}}}},
                                  {"HIT DATA", {{{"type", "RpcGetEventData"}, {"storeData", {{{"var", "local"}}}}}}}}));
    // The view observes the machine itself at first. The bridge later puts its synchronisation
    // view in that slot, and it can only do so for a machine that is already observed.
    view.Observe(body);
    engine::GameObject& arm = p.eng.scene().CreateObject("Arm", &o);
    p.AddMachine(arm, Listener("Arm", {"HIT", "NET / INSTANTIATE"}));
    o.AddComponent<MachineNetObjectProxy>();
    o.SetActive(true);
    return o;
  }
};

// Both players build their copy of view 5 before joining. Alice then sends to the others, so Bob's
// body and arm must react while Bob's scene-wide bridge and Alice's own machines must not.
TEST_F(ObjectBridgeTest, ObjectScopedTextReachesOnlyThatObjectAndItsChildren) {
  Player& a = Make("alice");
  Player& b = Make("bob");
  engine::GameObject& mine = Soldier(a, 5);
  Soldier(b, 5);
  Join(a);
  Join(b);
  Pump(5);
  auto* proxy = mine.GetComponent<MachineNetObjectProxy>();
  EXPECT_FALSE(proxy->inert());
  EXPECT_TRUE(proxy->LogMessageInfo);  // copied from the scene-wide bridge
  // Drops the start-up lines, so the ones checked below belong to the send. Both players write to
  // this one console, which therefore shows the sender's line as well as the receiver's.
  console.Clear();
  ASSERT_TRUE(proxy->SendObjectEventWithString(roomnet::TargetGroup::Others, "HIT", "left arm"));
  ASSERT_TRUE(PumpUntil([&] { return b.Taken("Soldier/Body <- HIT") == 1; }));
  // A few more steps give a stray or repeated delivery time to appear before the counts of 0 and 1
  // are checked.
  Pump(5);
  EXPECT_EQ(b.Taken("Soldier/Arm/Arm <- HIT"), 1);
  EXPECT_EQ(b.Taken("Machine Net Proxy/Bridge <- HIT"), 0);
  EXPECT_EQ(*b.Var("Soldier", "said")->As<std::string>(), "left arm");
  EXPECT_EQ(a.TakenEvent("HIT"), 0);
  EXPECT_TRUE(
      console.Contains("RPC to send string:left arm  with global Fsm Event:HIT to self, with network target:Others"));
  EXPECT_TRUE(console.Contains("alice sent RPC string:left arm from Fsm Event:HIT"));

  fsm::Variable* hp = a.Var("Soldier", "hp");
  hp->value = 3;
  // The stored data is static and so shared by both players in this process. The marker 99 would
  // be overwritten if an object-scoped call wrote to the scene-wide store.
  MachineNetProxy::lastrpc_d_data = {engine::Value(99)};
  ASSERT_TRUE(proxy->SendObjectEventWithData(roomnet::TargetGroup::Others, "HIT DATA", {hp}));
  ASSERT_TRUE(PumpUntil([&] { return b.Taken("Soldier/Body <- HIT DATA") == 1; }));
  ASSERT_EQ(MachineNetObjectProxy::lastrpc_d_data.size(), 1u);
  EXPECT_EQ(*b.Var("Soldier", "local")->As<int>(), 3);    // read from the per-object data
  ASSERT_EQ(MachineNetProxy::lastrpc_d_data.size(), 1u);  // the scene-wide data is kept apart
  EXPECT_EQ(MachineNetProxy::lastrpc_d_data[0].AsInt(), 99);
  EXPECT_TRUE(console.Contains("aAAAAAAA::::alice sent RPC with 1 data variables from Fsm Event:HIT DATA"));
}

// The machine declares colour first and bool seventh, yet both ends must write and read in one
// fixed order: bool, int, float, string, vector2, vector3, quaternion, rect, colour. The stream
// carries values without names, so a different order on one side would put them into the wrong
// variables.
TEST_F(ObjectBridgeTest, VariablesStreamInTypeGroupOrderWithColourAsSixteenBytes) {
  Player& a = Make("alice");
  Player& b = Make("bob");
  engine::GameObject& mine = Soldier(a, 6);
  Soldier(b, 6);
  // Soldier never adds this component. The bridge creates it at start-up.
  auto* sync = mine.GetComponent<MachineNetSyncView>();
  ASSERT_NE(sync, nullptr);
  std::vector<std::string> order;
  for (const auto& d : sync->variableLOT) order.push_back(d.name);
  // "local" and "said" are absent because they carry no sync flag.
  EXPECT_EQ(order, (std::vector<std::string>{"alive", "hp", "speed", "label", "aim", "pos", "turn", "area", "colour"}));
  // The slot that held the machine now holds the synchronisation view, so the machine is no longer
  // streamed directly.
  EXPECT_EQ(mine.GetComponent<roomnet::NetworkView>()->observed.at(0).Get(), sync);
  EXPECT_TRUE(console.Contains("found fsm to observe : 1"));
  EXPECT_TRUE(console.Contains("switching observed"));

  Join(a);
  Join(b);
  ASSERT_TRUE(a.client().isMasterClient());  // scene views belong to the master, who streams them
  // Each value differs from its starting value, so finding it on Bob's side proves that it
  // travelled.
  a.Var("Soldier", "alive")->value = true;
  a.Var("Soldier", "hp")->value = 80;
  a.Var("Soldier", "speed")->value = 4.5f;
  a.Var("Soldier", "label")->value = std::string("medic");
  a.Var("Soldier", "aim")->value = glm::vec2(0.5f, -1);
  a.Var("Soldier", "pos")->value = glm::vec3(1, 2, 3);
  a.Var("Soldier", "turn")->value = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
  a.Var("Soldier", "area")->value = fsm::Rect{1, 2, 3, 4};
  a.Var("Soldier", "colour")->value = fsm::Color{0.25f, 0.5f, 0.75f, 1};
  // Waiting for "hp" is enough: all nine values are set before the next step and are written in
  // one pass, so they arrive together.
  ASSERT_TRUE(PumpUntil([&] { return *b.Var("Soldier", "hp")->As<int>() == 80; }));
  EXPECT_TRUE(*b.Var("Soldier", "alive")->As<bool>());
  EXPECT_FLOAT_EQ(*b.Var("Soldier", "speed")->As<float>(), 4.5f);
  EXPECT_EQ(*b.Var("Soldier", "label")->As<std::string>(), "medic");
  EXPECT_EQ(*b.Var("Soldier", "aim")->As<glm::vec2>(), glm::vec2(0.5f, -1));
  EXPECT_EQ(*b.Var("Soldier", "pos")->As<glm::vec3>(), glm::vec3(1, 2, 3));
  EXPECT_EQ(*b.Var("Soldier", "turn")->As<glm::quat>(), glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
  const fsm::Rect r = *b.Var("Soldier", "area")->As<fsm::Rect>();
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 4);
  const fsm::Color c = *b.Var("Soldier", "colour")->As<fsm::Color>();
  EXPECT_EQ(c.g, 0.5f);
  EXPECT_EQ(c.b, 0.75f);
  EXPECT_EQ(*b.Var("Soldier", "local")->As<int>(), 0);

  // The stream itself: colour as the 16-byte form.
  roomnet::ViewStream out(true);
  // Writes straight into a local stream, without the network, to look at the raw values. Nine
  // flagged variables give nine entries, and colour, the last group, sits at index 8.
  sync->OnSerializeView(out, {});
  ASSERT_EQ(out.Count(), 9u);
  const engine::Bytes& bytes = out.values()[8].AsBytes();
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[0], 0x00);  // 0.25f = 0x3E800000, least significant byte first
  EXPECT_EQ(bytes[2], 0x80);
  EXPECT_EQ(bytes[3], 0x3E);
  EXPECT_EQ(bytes[15], 0x3F);  // alpha 1.0f = 0x3F800000
}

// The comparisons are exact on purpose. A negative channel, a tiny one and 0.999 come back
// unchanged only if the raw float bits are kept, without clamping to 0..1 or rounding to 8 bits a
// channel.
TEST(ColourBytes, RoundTripAndWrongLength) {
  const fsm::Color c{-1.5f, 0, 1e-3f, 0.999f};
  auto b = ColorToBytes(c);
  fsm::Color back;
  ASSERT_TRUE(ColorFromBytes(b.data(), b.size(), back));
  EXPECT_EQ(back.r, c.r);
  EXPECT_EQ(back.b, c.b);
  EXPECT_EQ(back.a, c.a);
  // One byte short of the four 4-byte floats must be refused, not read in part.
  EXPECT_FALSE(ColorFromBytes(b.data(), 15, back));
}

// Rectangles are streamed like the other kinds but do not count when the bridge looks for machines
// to observe, nor for the start-up reports. A machine with nothing else flagged therefore logs a
// count of 0 and still gets its synchronisation view.
TEST_F(ObjectBridgeTest, RectangleOnlyMachineIsStreamedButNotReported) {
  Player& a = Make("alice");
  Player& b = Make("bob");
  // "said" and "local" stay in the list because the body's two actions store into them by name.
  const nlohmann::json rectOnly = {{{"name", "area"}, {"type", "rect"}, {"value", {0, 0, 0, 0}}, {"sync", true}},
                                   {{"name", "said"}, {"type", "string"}, {"value", ""}},
                                   {{"name", "local"}, {"type", "int"}, {"value", 0}}};
  // A rectangle-only machine on an object without a per-object bridge: no start-up error.
  engine::GameObject& loneA = a.eng.scene().CreateObject("Lone");
  a.AddMachine(loneA, Listener("Map", {}, rectOnly));
  // An int-flagged one is reported.
  engine::GameObject& flagged = a.eng.scene().CreateObject("Flagged");
  a.AddMachine(flagged, Listener("Count", {}, {{{"name", "k"}, {"type", "int"}, {"value", 0}, {"sync", true}}}));
  // The report about "Flagged" is only written once the scene steps, so clearing here does not
  // lose it.
  console.Clear();
  engine::GameObject& mine = Soldier(a, 7, rectOnly);
  Soldier(b, 7, rectOnly);
  Pump(2);
  EXPECT_TRUE(console.Contains("found fsm to observe : 0"));
  EXPECT_FALSE(console.Contains("no NetworkView observes it"));
  EXPECT_FALSE(console.Contains("\"Lone\" holds variables meant to be synchronised"));
  EXPECT_TRUE(console.Contains("the machine \"Count\" on \"Flagged\" holds variables meant to be synchronised"));
  ASSERT_NE(mine.GetComponent<MachineNetSyncView>(), nullptr);

  Join(a);
  Join(b);
  a.Var("Soldier", "area")->value = fsm::Rect{5, 6, 7, 8};
  // Nothing but the stream can bring this 5 to Bob, which shows that the count of 0 above did not
  // stop the rectangle.
  ASSERT_TRUE(PumpUntil([&] { return b.Var("Soldier", "area")->As<fsm::Rect>()->x == 5; }));
}

// The object has a view and a machine with a flagged bool, but the view is never told to observe
// that machine. The bridge counts it, finds no slot to switch and reports it by machine and object
// name.
TEST_F(ObjectBridgeTest, MachineNoViewObservesIsReported) {
  Player& a = Make("alice");
  engine::GameObject& o = a.eng.scene().CreateObject("Crate");
  o.SetActive(false);
  o.AddComponent<roomnet::NetworkView>().SetNetworkIds(8, 0, 0, false);
  a.AddMachine(o, Listener("Lid", {}, {{{"name", "open"}, {"type", "bool"}, {"value", false}, {"sync", true}}}));
  o.AddComponent<MachineNetObjectProxy>();
  o.SetActive(true);
  EXPECT_TRUE(console.Contains("found fsm to observe : 1"));
  EXPECT_TRUE(console.Contains(
      "the machine \"Lid\" on \"Crate\" has variables flagged for synchronisation, but no NetworkView observes it"));
  EXPECT_FALSE(console.Contains("switching observed"));
}

// Calls AddPlayer directly and skips Make, so the scene holds no bridge object when the soldier
// starts.
TEST_F(ObjectBridgeTest, WithoutTheSceneBridgeTheObjectBridgeIsInert) {
  Player& a = AddPlayer("u-alice", "alice");
  engine::GameObject& o = Soldier(a, 9);
  auto* proxy = o.GetComponent<MachineNetObjectProxy>();
  EXPECT_TRUE(proxy->inert());
  EXPECT_TRUE(console.Contains("networking needs the scene-wide bridge object \"Machine Net Proxy\" in the scene"));
  // An inert bridge stops before it creates the synchronisation view.
  EXPECT_EQ(o.GetComponent<MachineNetSyncView>(), nullptr);
  // The body and the arm both listen for "HIT", so a count of 0 means that the inert bridge
  // delivered nothing.
  proxy->DeliverToObject("HIT");
  EXPECT_EQ(a.TakenEvent("HIT"), 0);
}

TEST_F(ObjectBridgeTest, SpawnedObjectGetsInstantiateAfterATenthOfASecond) {
  Player& a = Make("alice");
  Player& b = Make("bob");
  // Each player registers a template of its own, since the remote side builds its copy from its
  // local one. The template is renamed so that the spawned copy is counted under "Medic/...", and
  // switched off so that it takes no events itself.
  for (Player* p : {&a, &b}) {
    engine::GameObject& t = Soldier(*p, 0);
    t.SetName("Medic");
    t.SetActive(false);
    p->conn->session().AddSpawnTemplate("Medic", t);
  }
  Join(a);
  Join(b);
  Pump(5);
  console.Clear();
  engine::GameObject* mine = a.conn->session().Instantiate("Medic", {0, 0, 0}, engine::Quat(1, 0, 0, 0));
  ASSERT_NE(mine, nullptr);
  // Passes because the spawned copy carries the per-object bridge.
  EXPECT_TRUE(MachineNetProxy::ValidatePreFlightCheck(mine));
  ASSERT_TRUE(PumpUntil([&] { return b.Taken("Medic/Body <- NET / INSTANTIATE") == 1; }));
  EXPECT_EQ(b.Taken("Medic/Arm/Arm <- NET / INSTANTIATE"), 1);
  EXPECT_EQ(b.Taken("Machine Net Proxy/Bridge <- NET / INSTANTIATE"), 0);
  EXPECT_TRUE(console.Contains("Machine net proxy:OnNetworkInstantiate alice"));
  EXPECT_TRUE(console.Contains("sending NET INSTANTIATE event to Medic"));
  // The spawner's own copy gets the event too. It was created before Bob's, so its delay has run
  // out by the time Bob's has.
  EXPECT_EQ(a.Taken("Medic/Body <- NET / INSTANTIATE"), 1);
}

// Sends the engine message by hand to try its odd forms. Missing sender or message info is only
// logged and the event still follows, while a missing bridge machine suppresses it.
TEST_F(ObjectBridgeTest, InstantiateIsDelayedAndNeedsTheBridgeMachine) {
  Player& a = Make("alice");
  engine::GameObject& o = Soldier(a, 10);
  Pump(2);
  auto info = std::make_shared<roomnet::MessageInfo>();
  o.BroadcastMessage("OnNetworkInstantiate", {engine::Value::FromShared(info)});
  EXPECT_TRUE(console.Contains("Machine net proxy:OnNetworkInstantiate with no sender info"));
  // A step is 0.01 s, so after 5 steps the 0.1 s delay is still running. The 10 steps that follow
  // bring the total to 0.15 s and the event has gone out.
  Pump(5);  // 0.05 s
  EXPECT_EQ(a.Taken("Soldier/Body <- NET / INSTANTIATE"), 0);
  Pump(10);
  EXPECT_EQ(a.Taken("Soldier/Body <- NET / INSTANTIATE"), 1);

  o.BroadcastMessage("OnNetworkInstantiate", {});
  EXPECT_TRUE(console.Contains("Machine net proxy:OnNetworkInstantiate without message info"));
  Pump(15);
  EXPECT_EQ(a.Taken("Soldier/Body <- NET / INSTANTIATE"), 2);
  // Clears the reference to the scene-wide machine. The count then stays at 2 even after 20 steps,
  // twice the delay.
  o.GetComponent<MachineNetObjectProxy>()->machineProxy = {};
  console.Clear();
  o.BroadcastMessage("OnNetworkInstantiate", {engine::Value::FromShared(info)});
  EXPECT_TRUE(console.Contains("the bridge machine on \"Machine Net Proxy\" is missing"));
  Pump(20);
  EXPECT_EQ(a.Taken("Soldier/Body <- NET / INSTANTIATE"), 2);
}

// Only a null object fails the check. A missing per-object bridge is logged but still returns
// true, so callers cannot take true as proof that the bridge is there.
TEST(PreFlight, NoObjectFailsMissingBridgeIsLoggedAndPasses) {
  ConsoleCapture console;
  engine::Engine eng;
  EXPECT_FALSE(MachineNetProxy::ValidatePreFlightCheck(nullptr));
  engine::GameObject& bare = eng.scene().CreateObject("Crate");
  EXPECT_TRUE(MachineNetProxy::ValidatePreFlightCheck(&bare));
  EXPECT_TRUE(console.Contains("\"Crate\" is spawned through the room service and needs a MachineNetObjectProxy"));
}

}  // namespace
}  // namespace ferrox::session::test
