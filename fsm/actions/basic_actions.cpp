/*
 * Implements the general-purpose actions and registers them by name. One-shot work happens in
 * OnEnter, which then calls Finish; timed and every-frame actions stay unfinished so that OnUpdate
 * keeps running. Results leave through variables, the log or events, with Fire reaching the owning
 * machine and SendToTarget the others.
 */
#include "fsm/actions/basic_actions.h"

#include "fsm/action_registry.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"
#include "fsm/send.h"

namespace fsm {

void Wait::OnEnter() {
  // Restarts the count so that time from an earlier activation of the state does not carry over.
  m_elapsed = 0;
  if (time.Get() <= 0) {
    Fire(finishEvent);
    Finish();
  }
}

void Wait::OnUpdate() {
  m_elapsed += DeltaTime();
  // The limit is read anew every frame and checked after adding. With a time of 1 and frames of
  // 0.4 s, the sums are 0.4, 0.8 and 1.2, so the event fires on the third update.
  if (m_elapsed >= time.Get()) {
    Finish();
    Fire(finishEvent);
  }
}

void SendEventAction::OnEnter() {
  m_elapsed = 0;
  // A positive delay leaves the action unfinished, and OnUpdate sends later.
  if (delay.Get() <= 0) Send();
}

void SendEventAction::OnUpdate() {
  m_elapsed += DeltaTime();
  if (m_elapsed >= delay.Get()) Send();
}

void SendEventAction::Send() {
  // Finishing comes first so that the action also ends when no event is set.
  Finish();
  if (!sendEvent.IsSet()) return;
  EventData data;
  data.text = text.Get();
  data.sender = machine().Label();
  if (eventTarget.kind == EventTarget::Kind::Self) {
    // The data must be in place before Fire, which takes only the event. Without text, nothing is
    // stored for a Self target.
    if (!data.text.empty()) GetRuntime().SetNextEventData(std::move(data));
    Fire(sendEvent);
    return;
  }
  SendToTarget(machine(), eventTarget, sendEvent.Id(), std::move(data));
}

std::string SendEventAction::ErrorCheck() { return sendEvent.IsSet() ? std::string() : "no event to send"; }

void NextFrameEvent::OnUpdate() {
  // There is no OnEnter, so the event waits for the first update of the state.
  Finish();
  Fire(sendEvent);
}

// As<T>: a variable re-declared with another kind after binding is left alone.
void IntAdd::OnEnter() {
  // The first add happens on entry even with everyFrame, which only holds back Finish so that
  // updates add again.
  if (Variable* v = intVariable.Get())
    if (int* i = v->As<int>()) *i += add.Get();
  if (!everyFrame.Get()) Finish();
}

void IntAdd::OnUpdate() {
  if (Variable* v = intVariable.Get())
    if (int* i = v->As<int>()) *i += add.Get();
}

void FloatAdd::OnEnter() {
  if (everyFrame.Get()) return;  // every-frame adds start with the first update
  if (Variable* v = floatVariable.Get())
    if (float* f = v->As<float>()) *f += add.Get();
  Finish();
}

void FloatAdd::OnUpdate() {
  // With perSecond, an add of 6 over a 0.02 s frame adds 0.12; without it, the full 6 is added
  // every frame. The single add in OnEnter ignores perSecond.
  if (Variable* v = floatVariable.Get())
    if (float* f = v->As<float>()) *f += perSecond.Get() ? add.Get() * DeltaTime() : add.Get();
}

void IntCompare::OnEnter() {
  Compare();
  if (!everyFrame.Get()) Finish();
}

void IntCompare::OnUpdate() { Compare(); }

void IntCompare::Compare() {
  const int a = integer1.Get(), b = integer2.Get();
  // Picks one of three events: 3 against 5 fires lessThan. With everyFrame this repeats on every
  // update, not only when the outcome changes.
  Fire(a == b ? equal : a < b ? lessThan : greaterThan);
}

std::string IntCompare::ErrorCheck() {
  if (!equal.IsSet() && !lessThan.IsSet() && !greaterThan.IsSet()) return "no event set: the action has no effect";
  return {};
}

void BoolTest::OnEnter() {
  Test();
  if (!everyFrame.Get()) Finish();
}

void BoolTest::OnUpdate() { Test(); }

// Only the event matching the current value is fired; with everyFrame the value is read again on
// each update.
void BoolTest::Test() { Fire(boolVariable.Get() ? isTrue : isFalse); }

void StringCompare::OnEnter() {
  // The comparison is exact, including upper and lower case.
  Fire(stringVariable.Get() == compareTo.Get() ? equal : notEqual);
  Finish();
}

void GetEventText::OnEnter() {
  if (Variable* v = storeText.Get()) v->value = machine().CurrentEventData().text;
  Finish();
}

void DebugLog::OnEnter() {
  GetRuntime().Log(LogLevel::Info, machine().Label() + ": " + text.Get());
  Finish();
}

// The quoted names are the keys scene files use, so changing one breaks scenes that refer to it.
// SetValue is one template, registered separately for each value type under its own name.
void RegisterBasicActions(ActionRegistry& r) {
  r.Register<Wait>("Wait", kCategoryTime, "Waits a number of seconds, then sends an event");
  r.Register<SendEventAction>("SendEvent", kCategoryEvents, "Sends an event to a machine, an object or everyone");
  r.Register<NextFrameEvent>("NextFrameEvent", kCategoryEvents, "Sends an event on the next frame");
  r.Register<SetValue<bool>>("SetBoolValue", kCategoryLogic, "Sets a bool variable");
  r.Register<SetValue<int>>("SetIntValue", kCategoryMath, "Sets an int variable");
  r.Register<SetValue<float>>("SetFloatValue", kCategoryMath, "Sets a float variable");
  r.Register<SetValue<std::string>>("SetStringValue", kCategoryLogic, "Sets a string variable");
  r.Register<SetValue<glm::vec3>>("SetVector3Value", kCategoryMath, "Sets a 3-vector variable");
  r.Register<SetValue<GameObjectRef>>("SetGameObject", kCategoryLogic, "Sets a scene object variable");
  r.Register<IntAdd>("IntAdd", kCategoryMath, "Adds to an int variable");
  r.Register<FloatAdd>("FloatAdd", kCategoryMath, "Adds to a float variable");
  r.Register<IntCompare>("IntCompare", kCategoryLogic, "Compares two ints and sends an event");
  r.Register<BoolTest>("BoolTest", kCategoryLogic, "Sends an event by the value of a bool");
  r.Register<StringCompare>("StringCompare", kCategoryLogic, "Compares two texts and sends an event");
  r.Register<GetEventText>("GetEventText", kCategoryEvents, "Stores the text sent with the last event");
  r.Register<DebugLog>("DebugLog", kCategoryDebug, "Writes a line to the log");
}

}  // namespace fsm
