// Machines inside real scenes: loading by name, templates, sending to
// objects, the scene-loading action.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/data/load_context.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/actions/load_scene_action.h"
#include "fsm/fsm.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "fsm/send.h"

namespace fsm {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs machines inside a real engine with scenes read from files. Unlike FsmTest, it works on the
// process-wide Runtime and ActionRegistry, so state must be reset around each test. A test writes
// its JSON files, calls Register, and only then loads a scene by name or builds it through
// SceneLibrary; files written after Register were not there when the folder was registered.
// Machine state changes are collected in changes and the runtime's log lines in logs.
class FsmSceneTest : public ::testing::Test {
 protected:
  // Resets first, so that globals and listeners of an earlier test in the same process cannot
  // colour this one. The two callbacks capture the fixture and must not be called once it is
  // destroyed.
  void SetUp() override {
    Runtime::Instance().Reset();
    RegisterBuiltinActions(ActionRegistry::Instance());
    InstallSceneSupport();
    Runtime::Instance().SetLogSink([this](LogLevel, std::string_view t) { logs.emplace_back(t); });
    Runtime::Instance().AddStateListener([this](const Machine& m, std::string_view from, std::string_view to,
                                                std::string_view ev) {
      changes.push_back(m.Label() + ": " + std::string(from) + " -> " + std::string(to) + " (" + std::string(ev) + ")");
    });
    // Process id plus test name keeps the folders apart when several test processes run at once.
    dir = fs::temp_directory_path() / ("fsm_scene_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Runs before the members are destroyed, so the shared runtime is reset while the engine and its
  // scene still exist.
  void TearDown() override {
    Runtime::Instance().Reset();
    fs::remove_all(dir);
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // later call reads the file.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  /// Loads the project file and registers the folder's scenes with the engine.
  void Register() {
    // A failed assertion here returns from Register only, not from the test that called it.
    // Several tests write no project.json, so they depend on a missing project file counting as
    // success.
    std::vector<std::string> errors;
    ASSERT_TRUE(LoadProjectFile((dir / engine::data::kProjectFile).string(), Runtime::Instance(), errors))
        << errors.front();
    engine::data::SceneLibrary(dir.string()).RegisterAll(engine);
  }
  void Frames(int n) { engine.RunFrames(n, 10); }  // 0.1 s per frame

  engine::Engine engine;
  fs::path dir;
  std::vector<std::string> logs;
  std::vector<std::string> changes;
};

// Traces two laps. Lap adds to laps before comparing it, so the first pass sees 1 < 2 and fires
// AGAIN, and the second sees 2 == 2 and fires DONE. IntAdd is given no amount and adds 1.
TEST_F(FsmSceneTest, SceneLoadedByNameRunsItsMachinesWithProjectGlobals) {
  Write("project.json", R"({"variables": [{"name": "laps", "type": "int", "value": 0}], "events": ["GO"]})");
  Write("track.json", R"({"objects": [{"name": "Car", "machines": [
    {"name": "Drive", "states": [
      {"name": "Idle", "actions": [{"type": "Wait", "time": 0.15}], "transitions": {"FINISHED": "Lap"}},
      {"name": "Lap", "actions": [{"type": "IntAdd", "intVariable": {"var": "laps"}},
                                  {"type": "IntCompare", "integer1": {"var": "laps"}, "integer2": 2,
                                   "lessThan": "AGAIN", "equal": "DONE"}],
       "transitions": {"AGAIN": "Idle", "DONE": "Parked"}},
      {"name": "Parked"}]},
    {"name": "Radio", "states": [{"name": "Off", "transitions": {"GO": "On"}}, {"name": "On"}]}]}]})");
  Register();
  engine.LoadScene("track");
  // A wait of 0.15 s takes two frames of 0.1 s, so two rounds need about four frames; eight leave
  // room to spare, and Parked has no way out.
  Frames(8);
  // An empty old state with the event START marks a machine's start. The exact list also shows
  // that both machines start in the order they are declared, before either one changes state.
  EXPECT_THAT(changes, ElementsAre("Car/Drive:  -> Idle (START)", "Car/Radio:  -> Off (START)",
                                   "Car/Drive: Idle -> Lap (FINISHED)", "Car/Drive: Lap -> Idle (AGAIN)",
                                   "Car/Drive: Idle -> Lap (FINISHED)", "Car/Drive: Lap -> Parked (DONE)"));
  // Drive declares no variable of its own, so laps in its actions is the project's global.
  EXPECT_EQ(*Runtime::Instance().Globals().Find("laps")->As<int>(), 2);
  EXPECT_TRUE(Runtime::Instance().IsGlobalEvent(InternEvent("GO")));
  // Only Radio reacts: Drive is in Parked, which has no transitions.
  Runtime::Instance().Broadcast("GO");
  EXPECT_EQ(Fsm::Find(*engine.scene().Find("Car"), "Radio")->ActiveStateName(), "On");
}

// The machine description belongs to a template, which must stay idle itself while each object
// made from it gets a machine with variables of its own.
TEST_F(FsmSceneTest, TemplateMachinesOnlyLiveInTheirCopies) {
  Write("t.json", R"({
    "objects": [{"name": "Spawner"}],
    "templates": [{"name": "Enemy", "machines": [{"name": "Brain",
      "variables": [{"name": "hp", "type": "int", "value": 3}, {"name": "me", "type": "gameobject", "value": {"ref": "."}}],
      "states": [{"name": "Alive", "transitions": {"HIT": "Hurt"}},
                 {"name": "Hurt", "actions": [{"type": "IntAdd", "intVariable": {"var": "hp"}, "add": -1}],
                  "transitions": {"FINISHED": "Alive"}}]}]}]})");
  Register();
  engine.LoadScene("t");
  Frames(1);
  // Spawner has no machines, so a count other than zero would mean that the template's Brain had
  // started.
  EXPECT_EQ(Runtime::Instance().LiveCount(), 0u);
  engine::GameObject* tmpl = engine::data::FindTemplate(engine.scene(), "Enemy");
  // Ends the test on null, since the template is dereferenced to make the copies.
  ASSERT_NE(tmpl, nullptr);
  engine::GameObject& a = engine.scene().Instantiate(*tmpl);
  engine::GameObject& b = engine.scene().Instantiate(*tmpl);
  Frames(1);
  ASSERT_EQ(Runtime::Instance().LiveCount(), 2u);
  Machine* ma = Fsm::Find(a, "Brain");
  Machine* mb = Fsm::Find(b, "Brain");
  // Only the first copy is hit: its hp goes from 3 to 2 in Hurt, and FINISHED takes it back to
  // Alive. The second copy keeps 3, which shows that the variables are not shared.
  ma->SendEvent("HIT");
  EXPECT_EQ(*ma->Variables().Find("hp")->As<int>(), 2);
  EXPECT_EQ(*mb->Variables().Find("hp")->As<int>(), 3);
  // The object variable pointed at the template; the copy points at itself.
  EXPECT_EQ(ma->Variables().Find("me")->As<GameObjectRef>()->Get(), &a);
}

// Sends the same event with three kinds of target: an object alone, an object with its children,
// and one machine picked by object path and name.
TEST_F(FsmSceneTest, EventsReachTheMachinesOfAnObjectAndItsChildren) {
  // Root and Kid carry the same listener, so its state, A or B, tells whether PING reached that
  // object.
  const char* listener = R"({"name": "L", "states": [{"name": "A", "transitions": {"PING": "B"}}, {"name": "B"}]})";
  Write("tree.json", std::string(R"({"objects": [
    {"name": "Sender", "machines": [{"name": "S", "states": [
      {"name": "Idle", "transitions": {"ONE": "One", "ALL": "All", "NAMED": "Named"}},
      {"name": "One", "actions": [{"type": "SendEvent", "sendEvent": "PING", "eventTarget": {"object": {"ref": "Root"}}}]},
      {"name": "All", "actions": [{"type": "SendEvent", "sendEvent": "PING",
                                   "eventTarget": {"object": {"ref": "Root"}, "children": true}}]},
      {"name": "Named", "actions": [{"type": "SendEvent", "sendEvent": "PING",
                                     "eventTarget": {"target": "machine", "object": {"ref": "Root/Kid"}, "machine": "L"}}]}]}]},
    {"name": "Root", "machines": [)") +
                         listener + R"(], "children": [{"name": "Kid", "machines": [)" + listener + R"(]}]}]})");
  Register();
  // Holds the state expected of the listener on Root and on Kid after the event. ONE gives B and
  // A, because children are left out unless asked for.
  struct Case {
    const char* event;
    const char* root;
    const char* kid;
  } cases[] = {{"ONE", "B", "A"}, {"ALL", "B", "B"}, {"NAMED", "A", "B"}};
  for (const auto& c : cases) {
    // Loading the scene again puts both listeners back in A; B has no transitions, so without this
    // a case would see the result of the one before.
    engine.LoadScene("tree");
    Frames(1);
    // No frame runs between this send and the checks: the transition, the SendEvent action and the
    // listeners' reactions are complete when the call returns.
    Fsm::Find(*engine.scene().Find("Sender"), "S")->SendEvent(c.event);
    EXPECT_EQ(Fsm::Find(*engine.scene().Find("Root"), "L")->ActiveStateName(), c.root) << c.event;
    EXPECT_EQ(Fsm::Find(*engine.scene().Find("Root/Kid"), "L")->ActiveStateName(), c.kid) << c.event;
  }
}

// The target is the bare word "object" with no object named. Two objects carry a listener called
// L, so a send that went too far would show up on Other.
TEST_F(FsmSceneTest, TheObjectTargetAloneMeansTheMachinesOwnObject) {
  Write("own.json", R"({"objects": [{"name": "O", "machines": [
    {"name": "S", "states": [{"name": "Idle", "transitions": {"GO": "Send"}},
      {"name": "Send", "actions": [{"type": "SendEvent", "sendEvent": "PING", "eventTarget": "object"}]}]},
    {"name": "L", "states": [{"name": "A", "transitions": {"PING": "B"}}, {"name": "B"}]}]},
    {"name": "Other", "machines": [{"name": "L", "states": [{"name": "A", "transitions": {"PING": "B"}}, {"name": "B"}]}]}]})");
  Register();
  engine.LoadScene("own");
  Frames(1);
  Fsm::Find(*engine.scene().Find("O"), "S")->SendEvent("GO");
  // The sender S and this listener are separate machines on the same object, so PING leaves the
  // machine that raised it.
  EXPECT_EQ(Fsm::Find(*engine.scene().Find("O"), "L")->ActiveStateName(), "B");
  EXPECT_EQ(Fsm::Find(*engine.scene().Find("Other"), "L")->ActiveStateName(), "A");
}

TEST_F(FsmSceneTest, DataSetForTheNextSendReachesEveryMachineOfTheTarget) {
  // A bridge sets the text once, then sends to an object and its children.
  const char* listener = R"({"name": "L", "variables": [{"name": "t", "type": "string"}], "states": [
    {"name": "A", "transitions": {"PING": "B"}},
    {"name": "B", "actions": [{"type": "GetEventText", "storeText": {"var": "t"}}]}]})";
  Write("tree.json", std::string(R"({"objects": [{"name": "Root", "machines": [)") + listener +
                         R"(], "children": [{"name": "Kid", "machines": [)" + listener + R"(]}]}]})");
  Register();
  engine.LoadScene("tree");
  Frames(1);
  engine::GameObject* root = engine.scene().Find("Root");
  engine::GameObject* kid = engine.scene().Find("Root/Kid");
  // Built in code to match the JSON form with "children": true, so Root and Kid are both
  // receivers.
  EventTarget target;
  target.kind = EventTarget::Kind::GameObject;
  target.object = Param<GameObjectRef>(GameObjectRef(root));
  target.sendToChildren = true;
  Runtime::Instance().SetNextEventData({"hello", {}, {}});
  // Root's L is the sender and also one of the receivers. The empty data passed here does not
  // displace the text set above, and the first receiver does not use it up for the second.
  SendToTarget(*Fsm::Find(*root, "L"), target, InternEvent("PING"), {});
  for (engine::GameObject* o : {root, kid}) {
    Machine* m = Fsm::Find(*o, "L");
    EXPECT_EQ(m->ActiveStateName(), "B") << o->name();
    EXPECT_EQ(*m->Variables().Find("t")->As<std::string>(), "hello") << o->name();
  }
  // Taken once: a later plain send carries nothing.
  Fsm::Find(*kid, "L")->SetStateForTest("A");
  // Kid is back in A and takes PING again; Root is still in B, which has no transition for it.
  SendToTarget(*Fsm::Find(*root, "L"), target, InternEvent("PING"), {});
  // The variable still held "hello" from the first send, so the empty string shows that B was
  // entered again and stored the text of an event that had none.
  EXPECT_EQ(*Fsm::Find(*kid, "L")->Variables().Find("t")->As<std::string>(), "");
}

// The value {"ref": "."} names an object, which an int variable cannot hold. One error is
// expected, so the IntAdd that uses n must not add another.
TEST_F(FsmSceneTest, OnlySceneObjectVariablesTakeAnObjectPath) {
  Write("v.json", R"({"objects": [{"name": "O", "machines": [{"name": "M",
    "variables": [{"name": "n", "type": "int", "value": {"ref": "."}}],
    "states": [{"name": "S", "actions": [{"type": "IntAdd", "intVariable": {"var": "n"}}]}]}]}]})");
  Register();
  // Builds the scene directly, because the returned result gives the test the error list to
  // compare.
  auto result = engine::data::SceneLibrary(dir.string()).Build(engine.scene(), "v");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], HasSubstr(R"(object "O", machine "M": variable "n": expected int, got {"ref":"."})"));
}

// Follows one failed and two successful loads, outside and inside a frame. The flag, the event,
// the hooks and the change of scene are checked after each step, so the steps depend on one
// another.
TEST_F(FsmSceneTest, LoadSceneActionReportsAndReplacesTheScene) {
  Write("project.json", R"({"variables": [{"name": "loaded", "type": "bool"}]})");
  const char* loader = R"({"objects": [{"name": "Menu", "machines": [{"name": "Flow", "states": [
    {"name": "Idle", "transitions": {"PLAY": "Load", "BAD": "LoadBad"}},
    {"name": "Load", "actions": [{"type": "LoadScene", "sceneName": "level", "successFlag": {"var": "loaded"},
                                  "successEvent": "OK", "failureEvent": "FAIL"}], "transitions": {"OK": "Ok", "FAIL": "Failed"}},
    {"name": "LoadBad", "actions": [{"type": "LoadScene", "sceneName": "../../etc/passwd", "successFlag": {"var": "loaded"},
                                     "successEvent": "OK", "failureEvent": "FAIL"}], "transitions": {"OK": "Ok", "FAIL": "Failed"}},
    {"name": "Ok"}, {"name": "Failed", "transitions": {"PLAY": "Load"}}]}]}]})";
  Write("menu.json", loader);
  Write("level.json", R"({"objects": [{"name": "Level", "machines": [{"name": "Back", "states": [
    {"name": "Wait", "actions": [{"type": "Wait", "time": 0.2}], "transitions": {"FINISHED": "Leave"}},
    {"name": "Leave", "actions": [{"type": "LoadScene", "sceneName": "menu"}]}]}]}]})");
  Register();
  // Counts finished load attempts. A failed one counts too: BAD makes 1, PLAY makes 2 and the
  // level's return to the menu makes 3.
  int hooks = 0;
  // The hook belongs to the action type, not to one action, and it refers to the local counter, so
  // it has to be removed before this test returns.
  const int hook = LoadSceneAction::AddAfterLoadHook([&](LoadSceneAction& a) {
    ++hooks;
    // The flag and the event come first.
    EXPECT_EQ(*a.machine().GetRuntime().Globals().Find("loaded")->As<bool>(), a.succeeded());
  });

  engine.LoadScene("menu");
  Frames(5);
  Fsm::Find(*engine.scene().Find("Menu"), "Flow")->SendEvent("BAD");
  // The name in LoadBad matches no scene of the folder. The menu and its machine are still there
  // after the failure, and Failed offers PLAY for the next step.
  EXPECT_EQ(Fsm::Find(*engine.scene().Find("Menu"), "Flow")->ActiveStateName(), "Failed");
  EXPECT_FALSE(*Runtime::Instance().Globals().Find("loaded")->As<bool>());

  // Outside a frame the load waits until the machine is done, then happens at once.
  Fsm::Find(*engine.scene().Find("Menu"), "Flow")->SendEvent("PLAY");
  // The last change is still the menu's, so OK was handled before the menu went away, and the
  // level's machine has not started yet.
  EXPECT_EQ(changes.back(), "Menu/Flow: Load -> Ok (OK)");
  EXPECT_TRUE(*Runtime::Instance().Globals().Find("loaded")->As<bool>());
  EXPECT_EQ(engine.scene().Find("Menu"), nullptr);
  EXPECT_NE(engine.scene().Find("Level"), nullptr);
  EXPECT_EQ(engine.activeSceneName(), "level");
  // Five frames of 0.1 s ran under the menu, so a value this small shows that the clock started
  // again with the level.
  EXPECT_LT(engine.time().timeSinceLevelLoad, 0.01);
  EXPECT_EQ(hooks, 2);

  // Inside a frame (the level's machine waits 0.2 s, two frames, the first
  // one counting as it starts) it happens at the end of that frame.
  Frames(1);
  EXPECT_EQ(engine.activeSceneName(), "level");
  // The wait reaches 0.2 s and Leave asks for the menu. That action sets no flag; loaded is still
  // true from PLAY, so the check in the hook holds here as well.
  Frames(1);
  EXPECT_EQ(engine.activeSceneName(), "menu");
  EXPECT_EQ(engine.scene().Find("Level"), nullptr);
  EXPECT_EQ(hooks, 3);
  LoadSceneAction::RemoveAfterLoadHook(hook);
}

// Uses a nested object, so the location must give its path, "UI/Login", and not just its own name.
// The value true is not taken as a number.
TEST_F(FsmSceneTest, MachineErrorsInASceneNameTheirLocationAndStopTheLoad) {
  Write("broken.json", R"({"objects": [{"name": "UI", "children": [{"name": "Login", "machines": [
    {"name": "Flow", "states": [{"name": "Check", "actions": [{"type": "Wait", "time": true}]}]}]}]}]})");
  Register();
  auto result = engine::data::SceneLibrary(dir.string()).Build(engine.scene(), "broken");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(
      result.errors[0],
      R"(scene "broken", object "UI/Login", machine "Flow", state "Check", action 1 "Wait": parameter "time": expected float, got true)");
  // Runs a frame before looking, so objects that take effect or go away at a frame's end are
  // settled. The search covers inactive objects, so no hidden remains of the scene pass unnoticed.
  Frames(1);
  EXPECT_EQ(engine.scene().FindIncludingInactive("UI"), nullptr);
}

TEST_F(FsmSceneTest, DesignTimeMessagesAreLoggedWithTheirLocationAndTheSceneStillLoads) {
  Write("warn.json", R"({"objects": [{"name": "UI", "machines": [{"name": "Flow", "states": [
    {"name": "Check", "actions": [{"type": "Wait"}, {"type": "IntCompare", "integer1": 1, "integer2": 2}]}]}]}]})");
  Register();
  std::vector<std::string> warnings;
  // This is the engine's log, separate from the runtime's sink set in SetUp. Other levels are
  // dropped, so the exact comparison below sees warnings only.
  engine::SetLogSink([&](engine::LogLevel level, std::string_view text) {
    if (level == engine::LogLevel::Warning) warnings.emplace_back(text);
  });
  auto result = engine::data::SceneLibrary(dir.string()).Build(engine.scene(), "warn");
  // Removes the sink before the local vector it writes to goes out of scope.
  engine::SetLogSink(nullptr);
  EXPECT_TRUE(result.ok());
  const char* want =
      R"(scene "warn", object "UI", machine "Flow", state "Check", action 2 "IntCompare": no event set: the action has no effect)";
  // The same text must arrive once in the result and once in the log. Wait without a time gives no
  // warning, and IntCompare counts as action 2.
  EXPECT_THAT(result.warnings, ElementsAre(want));
  EXPECT_THAT(warnings, ElementsAre(want));
  EXPECT_NE(engine.scene().Find("UI"), nullptr);
}

// Moves the machine to B, then switches its object off and on, with no frame in between.
TEST_F(FsmSceneTest, DisabledMachinesLeaveTheLiveListAndRestartWhenEnabled) {
  Write("d.json", R"({"objects": [{"name": "O", "machines": [{"name": "M", "states": [
    {"name": "A", "transitions": {"GO": "B"}}, {"name": "B"}]}]}]})");
  Register();
  engine.LoadScene("d");
  Frames(1);
  engine::GameObject* o = engine.scene().Find("O");
  Fsm::Find(*o, "M")->SendEvent("GO");
  o->SetActive(false);
  EXPECT_EQ(Runtime::Instance().LiveCount(), 0u);
  // Sent while the machine is not live. Had the event been kept for later, the machine would end
  // in B after the restart.
  Runtime::Instance().Broadcast("GO");
  o->SetActive(true);
  // A is the first state and no start is named, so the machine began again and did not resume in
  // B.
  EXPECT_EQ(Fsm::Find(*o, "M")->ActiveStateName(), "A");
  EXPECT_EQ(Runtime::Instance().LiveCount(), 1u);
}

}  // namespace
}  // namespace fsm
