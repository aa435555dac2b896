// The five network event actions between two players: targets by name,
// players by nickname, "rpc" in place of "rpc_s"/"rpc_d" without a payload,
// and the design-time checks.
#include "client/session/network_event_actions.h"

#include <filesystem>
#include <fstream>

#include "client/core/debug_tool.h"
#include "client/core/path_util.h"
#include "client/session/net_names.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

// Runs the network event actions as alice and checks what reaches bob, with both players living in
// this one process and joined to the same room. Send puts a one-shot machine on alice's side,
// fires it and pumps both players, after which a test reads bob's event counts, the variables his
// listener filled and alice's log lines. Event counts pile up within a test, so an expected number
// includes the sends before it. The last two tests need no server or players: one validates action
// definitions at design time, the other parses target names.
class ActionsTest : public SessionFixture {
 protected:
  void SetUp() override {
    // "LOCAL ONLY" is left out of this list on purpose, so that a later test can try to send an
    // event that is not global.
    globalEvents = {"ECHO", "ECHO DATA", "GO"};
    StartServer();
    const nlohmann::json vars = {{{"name", "said"}, {"type", "string"}, {"value", ""}},
                                 {{"name", "n"}, {"type", "int"}, {"value", 0}},
                                 {{"name", "f"}, {"type", "float"}, {"value", 0}},
                                 {{"name", "b"}, {"type", "bool"}, {"value", false}}};
    // The listener turns an arriving event into variables a test can read: ECHO keeps its text in
    // said, and ECHO DATA stores its values by position, first into n, then f, then b. A payload
    // with the single value 9 therefore shows up as n == 9.
    const nlohmann::json onEvent = {
        {"ECHO", {{{"type", "GetEventText"}, {"storeText", {{"var", "said"}}}}}},
        {"ECHO DATA",
         {{{"type", "RpcGetEventData_custom"}, {"storeData", {{{"var", "n"}}, {{"var", "f"}}, {{"var", "b"}}}}}}}};
    for (const char* nick : {"alice", "bob"}) {
      Player& p = AddPlayer(std::string("u-") + nick, nick);
      p.MakeBridge(Listener("Bridge", {"ECHO", "ECHO DATA"}, vars, onEvent));
      p.bridge->debug = false;
    }
    Join(A());
    Join(B());
    Pump(5);
  }
  Player& A() { return *players[0]; }
  Player& B() { return *players[1]; }

  /// Alice's "Sender" machine runs `action` once on GO.
  void Send(const nlohmann::json& action, const nlohmann::json& vars = nlohmann::json::array()) {
    // The Sender object is made on the first call and reused afterwards, so its machines pile up
    // on it. Older ones stay quiet on a new GO because they already sit in Act, which has no
    // transitions: at the third call S0 and S1 ignore GO and only S2, still in Idle, runs its
    // action.
    engine::GameObject* o = A().eng.scene().Find("Sender");
    if (!o) o = &A().eng.scene().CreateObject("Sender");
    A().AddMachine(
        *o,
        {{"name", "S" + std::to_string(sent)},
         {"start", "Idle"},
         {"variables", vars},
         {"states", {{{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}}, {{"name", "Act"}, {"actions", {action}}}}}});
    // The new machine has to be in Idle before GO is broadcast, since GO is a transition of that
    // state alone.
    Pump(2);
    ++sent;
    // Clearing just before GO means that a console check after Send sees the output of this one
    // action and nothing from earlier sends.
    console.Clear();
    A().runtime.Broadcast("GO");
    // The call has to travel through the room server and be handled on bob's side before the test
    // reads his counts.
    Pump(20);
  }
  int sent = 0;
};

TEST_F(ActionsTest, UpperCaseOthersOverridesAllForEventsTextsAndData) {
  // The first action sets both target fields and they disagree: All would also reach alice, so her
  // count of 0 below shows that the string wins. The other two set only the string, once with a
  // text and once with data.
  const std::vector<nlohmann::json> actions = {
      {{"type", "RpcBroadcastEventByName"},
       {"remoteEvent", "ECHO"},
       {"netTargets", "All"},
       {"netTargetsFromString", "OTHERS"}},
      {{"type", "RpcBroadcastEventByName"},
       {"remoteEvent", "ECHO"},
       {"netTargetsFromString", "OTHERS"},
       {"stringData", "hi"}},
      {{"type", "RpcBroadcastEventWithData"},
       {"remoteEvent", "ECHO DATA"},
       {"netTargetsFromString", "OTHERS"},
       {"data", {{{"var", "x"}}}}},
  };
  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 9}}};
  int echoes = 0, data = 0;
  for (const auto& action : actions) {
    Send(action, vars);
    // Assigned, not added, because TakenEvent already returns a running total. After the loop
    // echoes is 2, from the two ECHO actions, and data is 1.
    echoes = B().TakenEvent("ECHO");
    data = B().TakenEvent("ECHO DATA");
  }
  EXPECT_EQ(echoes, 2);
  EXPECT_EQ(data, 1);
  EXPECT_EQ(A().TakenEvent("ECHO"), 0);
  EXPECT_EQ(A().TakenEvent("ECHO DATA"), 0);
  // The text of the second action is still there after the third, because ECHO DATA writes n, f
  // and b but not said.
  EXPECT_EQ(*B().Var(kMachineNetProxyName, "said")->As<std::string>(), "hi");
  EXPECT_EQ(*B().Var(kMachineNetProxyName, "n")->As<int>(), 9);

  // With All the sender hears its own event too.
  Send({{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "ECHO"}, {"netTargets", "All"}});
  // Alice goes from 0 to 1, while bob's total rises from 2 to 3.
  EXPECT_EQ(A().TakenEvent("ECHO"), 1);
  EXPECT_EQ(B().TakenEvent("ECHO"), 3);
}

TEST_F(ActionsTest, EmptyPayloadsSendThePlainCall) {
  A().bridge->LogMessageInfo = true;
  // A stringData that is present but empty counts as no text: the log must show the plain call and
  // no "RPC to send string:" line, and bob still gets the event.
  Send({{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "ECHO"}, {"netTargets", "Others"}, {"stringData", ""}});
  EXPECT_TRUE(console.Contains("RPC to send global Fsm Event:ECHO to target:Others"));
  EXPECT_FALSE(console.Contains("RPC to send string:"));
  EXPECT_EQ(B().TakenEvent("ECHO"), 1);

  // Here the data list is missing altogether, which also ends in the plain call.
  Send({{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "ECHO DATA"}, {"netTargets", "Others"}});
  EXPECT_TRUE(console.Contains("RPC to send global Fsm Event:ECHO DATA to target:Others"));
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 1);

  // Three different types in one payload check that order and type survive the trip: x = 3 lands
  // in n, y = 2.5 in f and z = true in b.
  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 3}},
                               {{"name", "y"}, {"type", "float"}, {"value", 2.5}},
                               {{"name", "z"}, {"type", "bool"}, {"value", true}}};
  Send({{"type", "RpcBroadcastEventWithData"},
        {"remoteEvent", "ECHO DATA"},
        {"netTargets", "Others"},
        {"data", {{{"var", "x"}}, {{"var", "y"}}, {{"var", "z"}}}}},
       vars);
  EXPECT_TRUE(
      console.Contains("RPC to send 3 data with global Fsm Event:ECHO DATA to self, with network target:Others"));
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 2);
  // This is a static member, shared by both players' bridges in this process, so it is read
  // through the class and not through bob.
  EXPECT_EQ(MachineNetProxy::lastrpc_d_data.size(), 3u);
  EXPECT_EQ(*B().Var(kMachineNetProxyName, "n")->As<int>(), 3);
  EXPECT_FLOAT_EQ(*B().Var(kMachineNetProxyName, "f")->As<float>(), 2.5f);
  EXPECT_TRUE(*B().Var(kMachineNetProxyName, "b")->As<bool>());
}

TEST_F(ActionsTest, PlayersAreMatchedByExactNicknameAmongTheOthersOnly) {
  struct Case {
    std::string nick;
    int bobGets;
  };
  // Letter case differs, own nickname, unknown, empty: nothing is sent; the exact nickname reaches bob.
  const std::vector<Case> cases = {{"BOB", 0}, {"alice", 0}, {"carol", 0}, {"", 0}, {"bob", 1}};
  // Running total to match TakenEvent: it stays 0 through the four nicknames that must not match
  // and becomes 1 at "bob".
  int expected = 0;
  for (const auto& c : cases) {
    Send({{"type", "RpcBroadcastEventByNameToPlayer"},
          {"remoteEvent", "ECHO"},
          {"targetPlayerName", c.nick},
          {"stringData", "to you"}});
    expected += c.bobGets;
    EXPECT_EQ(B().TakenEvent("ECHO"), expected) << c.nick;
    EXPECT_EQ(A().TakenEvent("ECHO"), 0) << c.nick;
  }
  // Only the last case was delivered, so this text can have come from no other send.
  EXPECT_EQ(*B().Var(kMachineNetProxyName, "said")->As<std::string>(), "to you");

  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 77}}};
  Send({{"type", "RpcBroadcastEventByNameToPlayer_SendData"},
        {"remoteEvent", "ECHO DATA"},
        {"targetPlayerName", "Bob"},
        {"data", {{{"var", "x"}}}}},
       vars);
  // "Bob" differs from the nickname only in its capital letter, and that is enough for no match
  // and no send.
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 0);
  Send({{"type", "RpcBroadcastEventByNameToPlayer_SendData"},
        {"remoteEvent", "ECHO DATA"},
        {"targetPlayerName", "bob"},
        {"data", {{{"var", "x"}}}}},
       vars);
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 1);
  EXPECT_EQ(*B().Var(kMachineNetProxyName, "n")->As<int>(), 77);
  // SendDataToPlayer's line is written whatever LogMessageInfo says, through DebugTool.Log.
  const roomnet::RoomPlayer bob = *A().client().room()->FindPlayer(B().client().actorNumber());
  // Exactly one line is expected although two sends were made, so the attempt with "Bob" must not
  // have logged a send to this player.
  EXPECT_EQ(DebugFileCount("Log--->RPC to send 1 data with global Fsm Event:ECHO DATA to self, with network target:" +
                           bob.ToString()),
            1);
}

TEST_F(ActionsTest, CustomFallsBackToTheGroupWhenNoPlayerMatches) {
  A().bridge->LogMessageInfo = true;
  // Unknown nickname, no data: "rpc" to the group (Others by name).
  Send({{"type", "RpcBroadcastEventWithData_custom"},
        {"remoteEvent", "ECHO"},
        {"targetPlayerName", "Bob"},
        {"netTargetsFromString", "others"}});
  // The fallback uses the action's target group, so bob receives the event even though "Bob"
  // matches nobody, and alice, as the sender, is left out by Others.
  EXPECT_EQ(B().TakenEvent("ECHO"), 1);
  EXPECT_EQ(A().TakenEvent("ECHO"), 0);
  EXPECT_TRUE(console.Contains("RPC to send global Fsm Event:ECHO to target:Others"));

  // The player found, no data: the entry point that says " to target:" with the player.
  const roomnet::RoomPlayer bob = *A().client().room()->FindPlayer(B().client().actorNumber());
  // No target group is given here, and the log line must name bob himself, which shows that the
  // player was found and the group was not used.
  Send({{"type", "RpcBroadcastEventWithData_custom"}, {"remoteEvent", "ECHO"}, {"targetPlayerName", "bob"}});
  EXPECT_EQ(B().TakenEvent("ECHO"), 2);
  EXPECT_TRUE(console.Contains("RPC to send global Fsm Event:ECHO to target:" + bob.ToString()));

  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 5}}};
  Send({{"type", "RpcBroadcastEventWithData_custom"},
        {"remoteEvent", "ECHO DATA"},
        {"targetPlayerName", "bob"},
        {"data", {{{"var", "x"}}}}},
       vars);
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 1);
  EXPECT_TRUE(console.Contains("RPC to send 1 data with global Fsm Event:ECHO DATA to self, with network target:" +
                               bob.ToString()));
}

TEST_F(ActionsTest, NonGlobalEventOrMissingBridgeSendsNothing) {
  Send({{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "LOCAL ONLY"}, {"netTargets", "Others"}});
  EXPECT_EQ(B().TakenEvent("LOCAL ONLY"), 0);
  EXPECT_EQ(B().TakenEvent("ECHO DATA"), 0);

  // Without the bridge component the actions warn and send nothing.
  engine::GameObject* o = A().eng.scene().Find(kMachineNetProxyName);
  // Only alice loses her bridge. Bob keeps his, so a call that still got out would show in his
  // counts. A().bridge must not be used after this line.
  A().eng.scene().Destroy(*A().bridge);
  Pump(1);
  console.Clear();
  Send({{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "ECHO"}, {"netTargets", "All"}});
  EXPECT_TRUE(console.Contains("the scene-wide bridge MachineNetProxy is missing"));
  EXPECT_EQ(B().TakenEvent("ECHO"), 0);
  // The group-sending ones warn; none sends anything, to a group or to bob.
  struct Case {
    nlohmann::json action;
    // True when the action must log the missing bridge; false when it must send nothing without
    // that line.
    bool warns;
  };
  // The _custom action warns even though it names bob, while the two ToPlayer actions stay silent
  // in the same situation.
  const std::vector<Case> cases = {
      {{{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "ECHO DATA"}, {"data", {{{"var", "x"}}}}}, true},
      {{{"type", "RpcBroadcastEventWithData_custom"}, {"remoteEvent", "ECHO"}, {"targetPlayerName", "bob"}}, true},
      {{{"type", "RpcBroadcastEventByNameToPlayer"}, {"remoteEvent", "ECHO"}, {"targetPlayerName", "bob"}}, false},
      {{{"type", "RpcBroadcastEventByNameToPlayer_SendData"},
        {"remoteEvent", "ECHO DATA"},
        {"targetPlayerName", "bob"},
        {"data", {{{"var", "x"}}}}},
       false},
  };
  const nlohmann::json vars = {{{"name", "x"}, {"type", "int"}, {"value", 1}}};
  for (const auto& c : cases) {
    Send(c.action, vars);
    // This can be judged per action because Send empties the console each time; otherwise the
    // first warning would satisfy the later checks too.
    EXPECT_EQ(console.Contains("the scene-wide bridge MachineNetProxy is missing"), c.warns) << c.action;
    EXPECT_EQ(B().TakenEvent("ECHO"), 0) << c.action;
    EXPECT_EQ(B().TakenEvent("ECHO DATA"), 0) << c.action;
  }
  (void)o;
}

TEST_F(ActionsTest, TheRoomClientLogsOnTheRoomChannel) {
  EXPECT_GE(DebugFileCount("Log--->connecting to " + Address() + " as 'alice'"), 1);
  // The flag is static and outlives this test, so it is switched back on below before the test
  // ends.
  DebugTool::showRoomLog = false;
  // Taken after the channel is switched off, so that any state line written during the disconnect
  // would raise the count above this value.
  const int before = DebugFileCount("room client state");
  A().client().Disconnect();
  Pump(10);
  DebugTool::showRoomLog = true;
  EXPECT_EQ(DebugFileCount("room client state"), before);
}

TEST(NetworkEventChecks, DesignTimeMessages) {
  fsm::ActionRegistry registry;
  fsm::RegisterBuiltinActions(registry);
  RegisterSessionActions(registry);
  fsm::Runtime runtime;
  // ECHO is the only global event this runtime knows, which is why "LOCAL" must be rejected in the
  // cases below.
  runtime.AddGlobalEvent("ECHO");
  const std::string kTarget =
      "Network target string must be set if selected.\n Available enums: All,AllBuffered,MasterClient,Others,"
      "OthersBuffered";
  struct Case {
    nlohmann::json action;
    // The expected end of the single validation line; an empty string means that the action must
    // pass without any line.
    std::string message;
  };
  // Each failing case breaks one rule only, since exactly one line is expected for it. The passing
  // ones show that target names may differ in letter case ("othersBuffered"), that the target
  // string may be left out, and that RpcBroadcastEventByNameToPlayer is accepted without a
  // nickname.
  const std::vector<Case> cases = {
      {{{"type", "RpcBroadcastEventWithData"}}, "Remote Event not set"},
      {{{"type", "RpcBroadcastEventWithData_custom"}}, "Remote Event not set"},
      {{{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "LOCAL"}}, "Remote Event must be a global event"},
      {{{"type", "RpcBroadcastEventWithData_custom"}, {"remoteEvent", "LOCAL"}}, "Remote Event must be a global event"},
      {{{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "ECHO"}, {"netTargetsFromString", "everyone"}}, kTarget},
      {{{"type", "RpcBroadcastEventWithData_custom"}, {"remoteEvent", "ECHO"}, {"netTargetsFromString", "x"}}, kTarget},
      {{{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "ECHO"}, {"netTargetsFromString", "nobody"}}, kTarget},
      {{{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "ECHO"}, {"netTargetsFromString", "MasterClient"}}, ""},
      {{{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "ECHO"}, {"netTargetsFromString", "othersBuffered"}},
       ""},
      {{{"type", "RpcBroadcastEventWithData"}, {"remoteEvent", "ECHO"}}, ""},
      {{{"type", "RpcBroadcastEventByNameToPlayer"}, {"remoteEvent", "ECHO"}}, ""},
  };
  for (const auto& c : cases) {
    // The smallest machine that can hold the action: one state, which is also the start.
    nlohmann::json def = {{"name", "M"}, {"start", "A"}, {"states", {{{"name", "A"}, {"actions", {c.action}}}}}};
    auto r = fsm::LoadDefinition(def, {"test", "Obj"}, registry, runtime);
    // A badly configured action must still load; its mistake is reported later, by Validate.
    ASSERT_TRUE(r.definition) << c.action.dump();
    fsm::Machine m(r.definition, runtime);
    ASSERT_TRUE(m.Build());
    auto lines = m.Validate();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty()) << c.action.dump() << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.action.dump();
      const std::string& line = lines[0];
      // Only the end of the line is compared, so whatever precedes the message does not matter.
      // For "Remote Event not set" that is the last 20 characters.
      EXPECT_EQ(line.substr(line.size() - c.message.size()), c.message) << c.action.dump();
    }
  }
}

TEST(NetworkTargets, NamesAreComparedLowerCased) {
  EXPECT_EQ(TargetFromString("OTHERS"), roomnet::TargetGroup::Others);
  EXPECT_EQ(TargetFromString("AllBuffered"), roomnet::TargetGroup::AllBuffered);
  EXPECT_EQ(TargetFromString("masterclient"), roomnet::TargetGroup::MasterClient);
  EXPECT_EQ(TargetFromString("othersbuffered"), roomnet::TargetGroup::OthersBuffered);
  EXPECT_EQ(TargetFromString("all"), roomnet::TargetGroup::All);
  // Letter case is the only freedom: a trailing space is not trimmed, and an empty name gives no
  // target either.
  EXPECT_FALSE(TargetFromString("others "));
  EXPECT_FALSE(TargetFromString(""));
}

}  // namespace
}  // namespace ferrox::session::test
