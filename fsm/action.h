#pragma once
// Base of every machine action. A state runs its actions in order: OnEnter
// when the state becomes active, OnUpdate every frame until the action calls
// Finish(), OnExit when the state is left. When every action of the active
// state has finished, the machine receives "FINISHED".
#include <string>

#include "fsm/event.h"
#include "fsm/param.h"

namespace engine {
class GameObject;
}

namespace fsm {

class Machine;
class Runtime;
struct ActionDef;

class Action {
 public:
  virtual ~Action() = default;

  /// Lists the parameters by the names the scene JSON uses: p("time", time)("event", event).
  virtual void Params(ParamList& p) { (void)p; }
  virtual void OnEnter() {}
  virtual void OnUpdate() {}
  virtual void OnExit() {}
  /// Design-time check, run once when a scene is loaded: a non-empty text is
  /// logged as a warning with the action's location. Parameters are bound.
  virtual std::string ErrorCheck() { return {}; }

  /// Marks the action done: no more OnUpdate in this activation of the state.
  void Finish() { m_finished = true; }
  bool IsFinished() const { return m_finished; }

  /// The machine that owns this action.
  Machine& machine() const { return *m_machine; }
  Runtime& GetRuntime() const;
  /// The scene object of the owning machine, or null for a machine without one.
  engine::GameObject* Owner() const;
  /// Frame time of the update in progress, in seconds.
  float DeltaTime() const;
  /// Sends the event to the owning machine when it is set. Events fired while
  /// the state is entered are handled after the transition; events fired by a
  /// state that is no longer active (late callbacks, OnExit) are dropped.
  void Fire(const EventParam& event);
  void Fire(EventId event);
  /// "scene S, object O, machine M, state X, action N Type" for messages.
  const std::string& Location() const;

 private:
  friend class Machine;
  Machine* m_machine = nullptr;
  const ActionDef* m_def = nullptr;
  int m_state = -1;
  bool m_finished = false;
};

}  // namespace fsm
