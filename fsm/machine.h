#pragma once
// One live state machine: the per-object instance of a Definition.
//
// Semantics (what designers may rely on):
// - Start() enters the start state. Every state change goes through
//   ChangeState, which exits the old state's actions (OnExit, in order),
//   makes the new state active, notifies the runtime's listeners
//   ("object/machine: from -> to (event)") and enters the new state's actions
//   (OnEnter, in order).
// - A transition to the active state itself re-enters it: exit, then enter
//   again, with every action reset to unfinished.
// - Stop() (the component disabled or destroyed) exits only the actions whose
//   OnEnter has run, each once, even when it happens inside an enter or exit
//   hook.
// - Events raised while the machine is changing state (during OnExit/OnEnter,
//   or while an earlier event is handled) are queued and handled after the
//   transition, first in first out, each against the state active then.
//   A broadcast reaches a machine that is changing state whatever the state
//   being left handles, for the same reason.
//   An event fired by one of a state's own actions is dropped if that state
//   has been left before the event's turn (so a stale action cannot move the
//   machine); "FINISHED" is bound the same way.
// - Outside a transition (an action's OnUpdate, a callback, another machine)
//   an event is handled at once. If it changes the state during OnUpdate, the
//   remaining actions of the old state are not updated in that frame.
// - "FINISHED" is sent once per activation of a state, as soon as every one
//   of its actions has finished (right after entering, or after an update);
//   a state without actions therefore finishes on entry.
// - More than kMaxChainedTransitions transitions in one dispatch is taken as
//   a loop: it is logged with the machine's location and the queue dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsm/action.h"
#include "fsm/definition.h"
#include "fsm/event.h"
#include "fsm/variable.h"

namespace fsm {

class Runtime;

/// What a machine knows of the object that carries it.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  /// Name of the carrying object for "object/machine" labels.
  virtual std::string HostName() const = 0;
};

class Machine {
 public:
  static constexpr int kMaxChainedTransitions = 1000;

  Machine(std::shared_ptr<const Definition> def, Runtime& runtime, MachineHost* host = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  /// Creates the actions and binds their parameters. On a bad parameter
  /// returns false and appends "<location>: <reason>" to `errors`.
  bool Build(std::vector<std::string>* errors = nullptr);
  /// Runs every action's design-time check; returns "<location>: <message>" lines.
  std::vector<std::string> Validate();

  const std::string& Name() const { return m_def->name; }
  const Definition& Def() const { return *m_def; }
  const std::shared_ptr<const Definition>& DefPtr() const { return m_def; }
  Runtime& GetRuntime() const { return m_runtime; }
  MachineHost* Host() const { return m_host; }
  /// "object/machine" (just the machine name without a host).
  std::string Label() const;

  VariableSet& Variables() { return m_vars; }
  const VariableSet& Variables() const { return m_vars; }

  /// Joins the runtime's live list and enters the start state.
  void Start();
  /// Leaves the active state (OnExit) and the live list; queued events are dropped.
  void Stop();
  bool Running() const { return m_running; }

  /// One frame: OnUpdate of each unfinished action of the active state.
  void Update(float dt);
  float DeltaTime() const { return m_dt; }

  /// Sends an event to this machine (ignored when not running or not handled).
  void SendEvent(EventId event, EventData data = {});
  void SendEvent(std::string_view event, EventData data = {});
  /// Like SendEvent, with exactly `data`: the runtime's next-event data is
  /// left for whoever set it (senders that reach many machines take it once).
  void Receive(EventId event, EventData data);
  /// Whether `event` leads anywhere from the active state.
  bool Handles(EventId event) const;
  /// Whether a broadcast of `event` must reach this machine: it handles it
  /// now, or it is changing state and will weigh the event once it is done.
  bool Accepts(EventId event) const { return m_busy ? m_running : Handles(event); }

  int ActiveState() const { return m_active; }
  /// Name of the active state, "" before Start.
  const std::string& ActiveStateName() const;
  /// The event that led to the active state and what came with it.
  EventId LastEvent() const { return m_lastEvent; }
  const EventData& CurrentEventData() const { return m_eventData; }
  const std::vector<std::unique_ptr<Action>>& ActionsOf(int state) const { return m_actions[state]; }

  /// Testing hook: makes `state` active without running exit or enter hooks
  /// (the machine must be built; it is started if needed, without entering
  /// the start state). Returns false for an unknown state.
  bool SetStateForTest(std::string_view state);
  /// Testing hook: SetStateForTest(state), fires `event`, returns the state then active.
  std::string FireForTest(std::string_view state, std::string_view event, EventData data = {});

 private:
  friend class Action;
  struct Pending {
    EventId event;
    EventData data;
    std::uint64_t activation;  // 0: not bound to a state's activation
  };
  void Post(EventId event, EventData&& data, std::uint64_t activation);
  void Drain();
  void ChangeState(int to, EventId event, EventData&& data);
  void CheckFinished();
  void ExitEntered(int state);
  void FireFromAction(const Action& action, EventId event);

  std::shared_ptr<const Definition> m_def;
  Runtime& m_runtime;
  MachineHost* m_host;
  VariableSet m_vars;
  std::vector<std::vector<std::unique_ptr<Action>>> m_actions;  // per state
  std::vector<Pending> m_queue;  // FIFO from m_head; keeps its capacity between dispatches
  std::size_t m_head = 0;
  EventData m_eventData;
  EventId m_lastEvent = 0;
  int m_active = -1;
  std::uint64_t m_activation = 0;
  std::size_t m_entered = 0;  // actions of the active state whose OnEnter has run
  float m_dt = 0;
  bool m_built = false;
  bool m_running = false;
  bool m_busy = false;
  bool m_finishedSent = false;
};

}  // namespace fsm
