/*
 * Checks how a runtime hands events to its live machines, above all when the list of machines
 * changes in the middle of a broadcast. Machines are built from JSON and come back from Make
 * already started, so a test can send events at once and read the active state afterwards. The
 * Hook action calls back into the test when a state is entered or left, which is how machines get
 * started, stopped or destroyed during delivery.
 */
#include "fsm/runtime.h"

#include "fsm_fixture.h"

namespace fsm::test {
namespace {

// "Got" leads back to itself, so a further PING enters it again and runs its Hook once more.
const char* kListener = R"({"name": "L", "states": [
  {"name": "Idle", "transitions": {"PING": "Got"}},
  {"name": "Got", "actions": [{"type": "Hook"}], "transitions": {"PING": "Got"}}]})";

TEST_F(FsmTest, BroadcastReachesEveryLiveMachineThatHandlesIt) {
  Machine& a = Make(kListener);
  Machine& b = Make(kListener);
  Machine& other = Make(R"({"states": [{"name": "S", "transitions": {"OTHER": "S"}}]})");
  runtime.Broadcast("PING");
  EXPECT_EQ(a.ActiveStateName(), "Got");
  EXPECT_EQ(b.ActiveStateName(), "Got");
  EXPECT_EQ(other.ActiveStateName(), "S");
}

TEST_F(FsmTest, MachinesStartedDuringABroadcastDoNotReceiveIt) {
  auto def = Load(kListener).definition;
  ASSERT_TRUE(def);
  std::vector<std::unique_ptr<Machine>> spawned;
  Hook::onEnter = [&](Machine&) {
    // Bounds the growth. The first PING makes two machines; in the second, the first receiver
    // makes the third and the later ones return here.
    if (spawned.size() >= 3) return;
    spawned.push_back(std::make_unique<Machine>(def, runtime));
    spawned.back()->Build();
    // Starting enters "Idle", which has no Hook, so this handler does not call itself.
    spawned.back()->Start();
  };
  Make(kListener);
  Make(kListener);
  runtime.Broadcast("PING");
  ASSERT_EQ(spawned.size(), 2u);  // one per original receiver, none by the newcomers
  for (auto& m : spawned) EXPECT_EQ(m->ActiveStateName(), "Idle");
  EXPECT_EQ(runtime.LiveCount(), 4u);
  runtime.Broadcast("PING");  // now they are in the list
  EXPECT_EQ(spawned.size(), 3u);
  EXPECT_EQ(spawned[0]->ActiveStateName(), "Got");
}

TEST_F(FsmTest, MachinesStoppedOrDestroyedDuringABroadcastAreSkipped) {
  Machine& first = Make(kListener);
  Machine& second = Make(kListener);
  Make(kListener);  // the third, destroyed by the handler below
  Hook::onEnter = [&](Machine& m) {
    // `first` was started first and gets PING first, so the other two are gone before their turn.
    // `second` is only stopped, so its state can still be read below.
    if (&m == &first) {
      second.Stop();
      machines.erase(machines.begin() + 2);  // destroys `third` outright
    }
  };
  runtime.Broadcast("PING");
  EXPECT_EQ(first.ActiveStateName(), "Got");
  EXPECT_EQ(second.ActiveStateName(), "");
  EXPECT_EQ(runtime.LiveCount(), 1u);
}

TEST_F(FsmTest, ABroadcastDuringATransitionIsWeighedAgainstTheNewState) {
  // A's exit hook broadcasts PING while the machine is between A and B: only B handles it.
  Hook::onExit = [this](Machine&) { runtime.Broadcast("PING"); };
  // Only "A" carries the Hook, so leaving "B" for "C" sends no further PING.
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "Hook"}], "transitions": {"GO": "B"}},
    {"name": "B", "actions": [{"type": "Record", "tag": "b"}], "transitions": {"PING": "C"}},
    {"name": "C"}]})");
  m.SendEvent("GO");
  // Weighed against "A", which has no PING transition, the event would be lost and the machine
  // would rest in "B".
  EXPECT_EQ(m.ActiveStateName(), "C");
}

TEST_F(FsmTest, LiveListKeepsStartOrder) {
  Machine& a = Make(kListener);
  Machine& b = Make(kListener);
  Machine& c = Make(kListener);
  // Stopping takes b out of the list and starting appends it again: a, b, c becomes a, c and then
  // a, c, b.
  b.Stop();
  b.Start();
  auto live = runtime.LiveMachines();
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0], &a);
  EXPECT_EQ(live[1], &c);
  EXPECT_EQ(live[2], &b);
}

TEST_F(FsmTest, SendEventActionTargetsSelfOrEveryone) {
  Machine& sender = Make(R"({"name": "S", "states": [
    {"name": "Idle", "transitions": {"GO": "Send", "PING": "Pinged"}},
    {"name": "Send", "actions": [{"type": "SendEvent", "eventTarget": "broadcast", "sendEvent": "PING", "text": "hi"}]},
    {"name": "Pinged"}]})");
  // The text is fetched by an action of the entered state, so the event's data must still be at
  // hand after the transition.
  Machine& listener = Make(R"({"name": "L", "variables": [{"name": "t", "type": "string"}], "states": [
    {"name": "Idle", "transitions": {"PING": "Got"}},
    {"name": "Got", "actions": [{"type": "GetEventText", "storeText": {"var": "t"}}]}]})");
  sender.SendEvent("GO");
  EXPECT_EQ(listener.ActiveStateName(), "Got");
  EXPECT_EQ(*listener.Variables().Find("t")->As<std::string>(), "hi");
  EXPECT_EQ(listener.CurrentEventData().sender, "S");
  // The sender is in the list too but was in "Send", which has no PING transition.
  EXPECT_EQ(sender.ActiveStateName(), "Send");
}

TEST_F(FsmTest, DelayedSendEventCountsFrameTime) {
  Machine& m = Make(R"({"states": [
    {"name": "A", "actions": [{"type": "SendEvent", "eventTarget": "self", "sendEvent": "GO", "delay": 0.25}],
     "transitions": {"GO": "B"}},
    {"name": "B"}]})");
  // Two frames make 0.2 s, short of the 0.25 s delay; the third makes 0.3 s and sends the event.
  m.Update(0.1f);
  m.Update(0.1f);
  EXPECT_EQ(m.ActiveStateName(), "A");
  m.Update(0.1f);
  EXPECT_EQ(m.ActiveStateName(), "B");
}

}  // namespace
}  // namespace fsm::test
