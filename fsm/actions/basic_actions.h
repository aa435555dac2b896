#pragma once
// General-purpose actions every scene can use: timing, events, variables,
// comparisons and logging. Registered by RegisterBasicActions.
#include "fsm/action.h"

namespace fsm {

class ActionRegistry;

inline constexpr const char* kCategoryTime = "Time";
inline constexpr const char* kCategoryEvents = "State Machine";
inline constexpr const char* kCategoryMath = "Math";
inline constexpr const char* kCategoryLogic = "Logic";
inline constexpr const char* kCategoryDebug = "Debug";

/// Waits `time` seconds of frame time, then fires `finishEvent` (if set) and finishes.
class Wait : public Action {
 public:
  Param<float> time{1.0f};
  EventParam finishEvent;
  void Params(ParamList& p) override { p("time", time)("finishEvent", finishEvent); }
  void OnEnter() override;
  void OnUpdate() override;

 private:
  float m_elapsed = 0;
};

/// Sends `sendEvent` to `eventTarget` after `delay` seconds (0: at once), with
/// `text` as the event data; finishes once sent.
class SendEventAction : public Action {
 public:
  EventTarget eventTarget;
  EventParam sendEvent;
  Param<float> delay{0.0f};
  Param<std::string> text;
  void Params(ParamList& p) override {
    p("eventTarget", eventTarget)("sendEvent", sendEvent)("delay", delay)("text", text);
  }
  void OnEnter() override;
  void OnUpdate() override;
  std::string ErrorCheck() override;

 private:
  void Send();
  float m_elapsed = 0;
};

/// Fires `sendEvent` on the next frame (lets a designer break a chain of transitions).
class NextFrameEvent : public Action {
 public:
  EventParam sendEvent;
  void Params(ParamList& p) override { p("sendEvent", sendEvent); }
  void OnUpdate() override;
};

template <class T>
class SetValue : public Action {
 public:
  VarRef variable{KindFor<T>::kind};
  Param<T> value;
  Param<bool> everyFrame{false};
  void Params(ParamList& p) override { p("variable", variable)("value", value)("everyFrame", everyFrame); }
  void OnEnter() override {
    Apply();
    if (!everyFrame.Get()) Finish();
  }
  void OnUpdate() override { Apply(); }

 private:
  void Apply() {
    if (Variable* v = variable.Get()) v->value = value.Get();
  }
};

/// variable += add.
class IntAdd : public Action {
 public:
  VarRef intVariable{VarKind::Int};
  Param<int> add{1};
  Param<bool> everyFrame{false};
  void Params(ParamList& p) override { p("intVariable", intVariable)("add", add)("everyFrame", everyFrame); }
  void OnEnter() override;
  void OnUpdate() override;
};

class FloatAdd : public Action {
 public:
  VarRef floatVariable{VarKind::Float};
  Param<float> add{1.0f};
  Param<bool> everyFrame{false};
  Param<bool> perSecond{false};
  void Params(ParamList& p) override {
    p("floatVariable", floatVariable)("add", add)("everyFrame", everyFrame)("perSecond", perSecond);
  }
  void OnEnter() override;
  void OnUpdate() override;
};

/// Compares two ints and fires `equal`, `lessThan` or `greaterThan`.
class IntCompare : public Action {
 public:
  Param<int> integer1;
  Param<int> integer2;
  EventParam equal, lessThan, greaterThan;
  Param<bool> everyFrame{false};
  void Params(ParamList& p) override {
    p("integer1", integer1)("integer2", integer2)("equal", equal)("lessThan", lessThan)("greaterThan", greaterThan)(
        "everyFrame", everyFrame);
  }
  void OnEnter() override;
  void OnUpdate() override;
  std::string ErrorCheck() override;

 private:
  void Compare();
};

/// Fires `isTrue` or `isFalse` by the value of `boolVariable`.
class BoolTest : public Action {
 public:
  Param<bool> boolVariable;
  EventParam isTrue, isFalse;
  Param<bool> everyFrame{false};
  void Params(ParamList& p) override {
    p("boolVariable", boolVariable)("isTrue", isTrue)("isFalse", isFalse)("everyFrame", everyFrame);
  }
  void OnEnter() override;
  void OnUpdate() override;

 private:
  void Test();
};

/// Fires `equal` or `notEqual` comparing two texts.
class StringCompare : public Action {
 public:
  Param<std::string> stringVariable;
  Param<std::string> compareTo;
  EventParam equal, notEqual;
  void Params(ParamList& p) override {
    p("stringVariable", stringVariable)("compareTo", compareTo)("equal", equal)("notEqual", notEqual);
  }
  void OnEnter() override;
};

/// Writes the data text of the event that led to this state into `storeText`.
class GetEventText : public Action {
 public:
  VarRef storeText{VarKind::String};
  void Params(ParamList& p) override { p("storeText", storeText); }
  void OnEnter() override;
};

/// Writes `text` to the runtime log.
class DebugLog : public Action {
 public:
  Param<std::string> text;
  void Params(ParamList& p) override { p("text", text); }
  void OnEnter() override;
};

/// Registers the actions above under their class names ("Wait", "SendEvent", ...).
void RegisterBasicActions(ActionRegistry& registry);

}  // namespace fsm
