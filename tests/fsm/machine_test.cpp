/*
 * Drives single machines without an engine and checks the order in which events, transitions and
 * action hooks take effect. The fixture's Make loads, builds and starts a machine, so the start
 * state is already entered when it returns. Events then come from SendEvent, from a broadcast or
 * from Record actions, and time moves only through Update. Record writes its hooks to the shared
 * Journal, and the runtime's listener fills changes; the tests compare both. Functions for Hook
 * are static and must be set before the machine that uses them is made.
 */
#include "fsm/machine.h"

#include "fsm_fixture.h"

namespace fsm::test {
namespace {

using ::testing::ElementsAre;

// PANIC is both a transition of A and a global one, with different targets, so the table can tell
// which wins. The Record actions have no frames and never finish, so A and B are left only by an
// event.
const char* kTwoStates = R"({
  "name": "M", "start": "A",
  "globalTransitions": {"RESET": "A", "PANIC": "C"},
  "states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "A"}], "transitions": {"GO": "B", "PANIC": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "B"}], "transitions": {"GO": "C"}},
    {"name": "C"}
  ]})";

TEST_F(FsmTest, TransitionsFollowTheStateTableThenGlobalTransitions) {
  // One row: the state to begin in, the event, and the state expected afterwards, which equals the
  // first when nothing handles the event.
  struct Case {
    const char* from;
    const char* event;
    const char* to;
  } cases[] = {
      {"A", "GO", "B"},    {"B", "GO", "C"},    {"A", "NOPE", "A"},  // unhandled: stays
      {"B", "RESET", "A"}, {"C", "RESET", "A"},                      // global from anywhere
      {"A", "PANIC", "B"},                                           // the state's own wins
      {"B", "PANIC", "C"},
  };
  Machine& m = Make(kTwoStates);
  EXPECT_EQ(m.ActiveStateName(), "A");
  // FireForTest puts the machine in the given state first, so the rows do not depend on one
  // another or on their order.
  for (const auto& c : cases) EXPECT_EQ(m.FireForTest(c.from, c.event), c.to) << c.from << " + " << c.event;
}

TEST_F(FsmTest, StateChangeExitsThenEntersAndIsReported) {
  Machine& m = Make(kTwoStates);
  m.SendEvent("GO");
  // The start counts as an entry. A is left completely before B is entered.
  EXPECT_THAT(Journal(), ElementsAre("enter A", "exit A", "enter B"));
  EXPECT_THAT(changes, ElementsAre("M:  -> A (START)", "M: A -> B (GO)"));
}

TEST_F(FsmTest, TransitionToTheActiveStateReentersIt) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "A", "frames": 1}], "transitions": {"AGAIN": "A"}}]})");
  m.Update(0.1f);  // finishes the action
  // Drops the entries of the first visit, so that only the second one is compared.
  Journal().clear();
  m.SendEvent("AGAIN");
  m.Update(0.1f);  // reset to unfinished, so it updates again
  EXPECT_THAT(Journal(), ElementsAre("exit A", "enter A", "update A"));
}

// With 1 and 2 frames, the first update finishes a1 and leaves a2 one short; the second finishes
// a2 and sends FINISHED.
TEST_F(FsmTest, FinishedIsSentOnceWhenEveryActionHasFinished) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a1", "frames": 1},
                              {"type": "Record", "tag": "a2", "frames": 2}],
     "transitions": {"FINISHED": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b", "frames": -1}]}]})");
  m.Update(0.1f);
  EXPECT_EQ(m.ActiveStateName(), "A");  // a2 still running
  m.Update(0.1f);
  EXPECT_EQ(m.ActiveStateName(), "B");
  // A finished action is not updated again, so a1 has one update and a2 two. It still gets its
  // exit hook when the state is left.
  EXPECT_THAT(Journal(), ElementsAre("enter a1", "enter a2", "update a1", "update a2", "update a2", "exit a1",
                                     "exit a2", "enter b"));
}

TEST_F(FsmTest, StatesWithoutActionsFinishOnEntryAndChain) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "transitions": {"FINISHED": "B"}},
    {"name": "B", "transitions": {"FINISHED": "C"}},
    {"name": "C", "actions": [{"type": "Record", "tag": "c"}]}]})");
  EXPECT_EQ(m.ActiveStateName(), "C");
  // The start, A to B and B to C all happen inside Make, without an update. C stays because its
  // action never finishes.
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(FsmTest, EventsFiredDuringEnterWaitForTheTransitionToComplete) {
  // a1 fires GO while A is being entered: a2 is still entered before A is left.
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a1", "onEnter": "GO"}, {"type": "Record", "tag": "a2"}],
     "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b"}]}]})");
  EXPECT_EQ(m.ActiveStateName(), "B");
  // GO was raised by a1, yet a2 is entered before the exits begin, so the exit hooks meet only
  // actions that were entered.
  EXPECT_THAT(Journal(), ElementsAre("enter a1", "enter a2", "exit a1", "exit a2", "enter b"));
}

TEST_F(FsmTest, EventsOfAStateAlreadyLeftAreDropped) {
  // Both actions fire on enter; the first leads to B, and the second, raised by
  // A, must not move B on to C. Likewise FINISHED of A must not finish B.
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a1", "onEnter": "GO", "frames": 0},
                              {"type": "Record", "tag": "a2", "onEnter": "NEXT", "frames": 0}],
     "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b"}], "transitions": {"NEXT": "C", "FINISHED": "C"}},
    {"name": "C"}]})");
  // Entering A raises GO, NEXT and FINISHED in turn. GO leads to B, which has transitions for the
  // other two, so C here would mean that an event was judged by a state that did not raise it.
  EXPECT_EQ(m.ActiveStateName(), "B");
}

TEST_F(FsmTest, EventsFromOutsideDuringATransitionAreHandledAfterIt) {
  // While B is entered another piece of code sends OUT to the machine: it is
  // queued and handled once B is active, against B's transitions.
  Machine* self = nullptr;
  // Hook calls this while B is being entered. The journal line is written after SendEvent returns,
  // so "hook in B" shows that the call came back without changing the state.
  Hook::onEnter = [&](Machine& m) {
    self = &m;
    m.SendEvent("OUT");
    Journal().push_back(std::string("hook in ") + m.ActiveStateName());
  };
  Machine& m = Make(R"({"states": [
    {"name": "A", "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Hook"}, {"type": "Record", "tag": "b"}], "transitions": {"OUT": "C"}},
    {"name": "C", "actions": [{"type": "Record", "tag": "c"}]}]})");
  m.SendEvent("GO");
  EXPECT_EQ(self, &m);
  EXPECT_EQ(m.ActiveStateName(), "C");
  // The record b is entered before OUT is handled. Unlike an event raised by an action of a state
  // already left, this one is kept.
  EXPECT_THAT(Journal(), ElementsAre("hook in B", "enter b", "exit b", "enter c"));
}

// B has a transition for BACK, so handling the event fired on the way out of A would lead straight
// back to A.
TEST_F(FsmTest, EventsFiredByExitingActionsAreDropped) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a", "onExit": "BACK"}], "transitions": {"GO": "B"}},
    {"name": "B", "transitions": {"BACK": "A"}}]})");
  m.SendEvent("GO");
  EXPECT_EQ(m.ActiveStateName(), "B");
}

TEST_F(FsmTest, ATransitionDuringUpdateSkipsTheRestOfTheOldState) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a1", "onUpdate": "GO"}, {"type": "Record", "tag": "a2"}],
     "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b"}]}]})");
  Journal().clear();
  m.Update(0.1f);
  // The transition takes effect before a2 has its turn, so there is no "update a2", yet a2 was
  // entered and must be exited.
  EXPECT_THAT(Journal(), ElementsAre("update a1", "exit a1", "exit a2", "enter b"));
}

// Both states finish on entry and lead to each other, so Make would not return if the chain were
// not cut. The machine stays running afterwards instead of being stopped.
TEST_F(FsmTest, AnEndlessChainOfTransitionsIsCutAndLogged) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "transitions": {"FINISHED": "B"}},
    {"name": "B", "transitions": {"FINISHED": "A"}}]})");
  EXPECT_TRUE(m.Running());
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("a loop?"), std::string::npos) << logs.back();
  // The machine is still usable on the next frame.
  m.Update(0.1f);
}

// A has a transition for GO, so a machine that still listened would add "exit A" and "enter B" to
// the journal. The runtime no longer counts it as live.
TEST_F(FsmTest, StopExitsTheActiveStateAndIgnoresLaterEvents) {
  Machine& m = Make(kTwoStates);
  m.Stop();
  m.SendEvent("GO");
  EXPECT_THAT(Journal(), ElementsAre("enter A", "exit A"));
  EXPECT_EQ(runtime.LiveCount(), 0u);
}

TEST_F(FsmTest, StopInsideAHookExitsOnlyEnteredActionsAndEachOnce) {
  // As when an action deactivates its own object: the machine stops from
  // inside an enter or exit hook.
  const char* kMachine = R"({"states": [
    {"name": "A", "actions": [{"type": "Record", "tag": "a1"}, {"type": "Hook"}, {"type": "Record", "tag": "a2"}],
     "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b"}]}]})";
  // Logs before stopping, so the journal shows which exits follow from the stop.
  auto stop = [](Machine& m) {
    Journal().push_back("stop");
    m.Stop();
  };
  // Set before Make, because Hook sits in the start state and is entered during the start.
  Hook::onEnter = stop;
  Hook::onExit = [](Machine&) { Journal().push_back("exit hook"); };
  Machine& first = Make(kMachine);
  EXPECT_FALSE(first.Running());
  // Hook counts as entered although the stop came from inside its own enter hook, so it is exited
  // after a1.
  EXPECT_THAT(Journal(), ElementsAre("enter a1", "stop", "exit a1", "exit hook"));  // a2 never entered

  Journal().clear();
  Hook::onEnter = nullptr;
  Hook::onExit = stop;
  Machine& second = Make(kMachine);
  // GO begins to leave A: a1 is exited, then Hook's exit stops the machine. The exits under way
  // still reach a2, nothing is exited twice, and B is never entered.
  second.SendEvent("GO");
  EXPECT_FALSE(second.Running());
  // A stopped machine has no active state, and its name is empty.
  EXPECT_EQ(second.ActiveStateName(), "");
  EXPECT_THAT(Journal(), ElementsAre("enter a1", "enter a2", "exit a1", "stop", "exit a2"));
  EXPECT_EQ(runtime.LiveCount(), 0u);
}

TEST_F(FsmTest, EventDataReachesTheActionsOfTheStateItLedTo) {
  Machine& m = Make(R"({"variables": [{"name": "got", "type": "string"}], "states": [
    {"name": "A", "transitions": {"SAY": "B"}},
    {"name": "B", "actions": [{"type": "GetEventText", "storeText": {"var": "got"}}]}]})");
  m.SendEvent("SAY", EventData{"hello", {}, "peer"});
  EXPECT_EQ(*m.Variables().Find("got")->As<std::string>(), "hello");
  // The data can still be read after SendEvent has returned, while the state it led to is active.
  EXPECT_EQ(m.CurrentEventData().sender, "peer");
}

// B leads to itself on SAY, so the second broadcast enters it again and stores the text once more.
TEST_F(FsmTest, NextEventDataGoesWithTheNextBroadcastOnly) {
  Machine& m = Make(R"({"variables": [{"name": "got", "type": "string"}], "states": [
    {"name": "A", "transitions": {"SAY": "B"}},
    {"name": "B", "actions": [{"type": "GetEventText", "storeText": {"var": "got"}}], "transitions": {"SAY": "B"}}]})");
  runtime.SetNextEventData({"from rpc", {}, {}});
  runtime.Broadcast("SAY");
  EXPECT_EQ(*m.Variables().Find("got")->As<std::string>(), "from rpc");
  runtime.Broadcast("SAY");
  // The variable held "from rpc", so an empty string shows that the second event carried no text
  // and that GetEventText overwrote the old value.
  EXPECT_EQ(*m.Variables().Find("got")->As<std::string>(), "");
}

TEST_F(FsmTest, TestingHookSetsAStateWithoutRunningItsHooks) {
  Machine& m = Make(kTwoStates);
  Journal().clear();
  EXPECT_TRUE(m.SetStateForTest("B"));
  EXPECT_TRUE(Journal().empty());
  // An unknown name is refused through the return value.
  EXPECT_FALSE(m.SetStateForTest("Nope"));
  // Sets B silently and then fires GO as a normal event. C has no actions, so "exit B" is the only
  // entry; a hook run while setting the state would add others.
  EXPECT_EQ(m.FireForTest("B", "GO"), "C");
  EXPECT_THAT(Journal(), ElementsAre("exit B"));
}

}  // namespace
}  // namespace fsm::test
