/*
 * Runs one machine: its action instances, local variables, active state and queue of pending
 * events. Events go through Post into the queue and Drain takes them out one at a time, so an
 * event raised during a transition waits until that transition is over. The activation counter
 * goes up when a state is left and when one is entered; the loops that enter and update actions
 * compare it after each call to notice that the machine has moved on. Start does nothing until
 * Build has succeeded.
 */
#include "fsm/machine.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fsm/action_registry.h"
#include "fsm/runtime.h"

namespace fsm {

// Works on a clone of the declared variables, because the definition is shared between machines.
Machine::Machine(std::shared_ptr<const Definition> def, Runtime& runtime, MachineHost* host)
    : m_def(std::move(def)), m_runtime(runtime), m_host(host), m_vars(m_def->variables.Clone()) {}

Machine::~Machine() {
  if (m_running) m_runtime.Unregister(this);
}

// Creates new action instances for this machine and binds their JSON parameters. An error does not
// end the loop, so all bad parameters are reported together; with a null `errors` only the return
// value tells.
bool Machine::Build(std::vector<std::string>* errors) {
  m_actions.clear();
  m_actions.resize(m_def->states.size());
  bool ok = true;
  BindScope scope{this, &m_vars, &m_runtime.Globals()};
  for (std::size_t s = 0; s < m_def->states.size(); ++s) {
    for (const ActionDef& ad : m_def->states[s].actions) {
      auto action = ad.info->create();
      action->m_machine = this;
      // Points into the definition, which m_def keeps alive.
      action->m_def = &ad;
      action->m_state = static_cast<int>(s);
      ParamList list;
      action->Params(list);
      // Walks the JSON, not the declared parameters, so one that is left out keeps its initial
      // value and it is up to ErrorCheck to object.
      for (auto it = ad.params.begin(); it != ad.params.end(); ++it) {
        ParamBase* target = nullptr;
        for (const auto& [name, p] : list.Items())
          if (name == it.key()) target = p;
        std::string error;
        if (!target) {
          error = "unknown parameter \"" + it.key() + "\"";
        } else if (!target->FromJson(*it, scope, error)) {
          error = "parameter \"" + it.key() + "\": " + error;
        } else {
          continue;
        }
        ok = false;
        if (errors) errors->push_back(ad.location + ": " + error);
      }
      m_actions[s].push_back(std::move(action));
    }
  }
  m_built = ok;
  return ok;
}

std::vector<std::string> Machine::Validate() {
  std::vector<std::string> out;
  for (auto& state : m_actions)
    for (auto& a : state) {
      auto msg = a->ErrorCheck();
      if (!msg.empty()) out.push_back(a->Location() + ": " + msg);
    }
  return out;
}

std::string Machine::Label() const {
  if (!m_host) return m_def->name;
  return m_host->HostName() + "/" + m_def->name;
}

const std::string& Machine::ActiveStateName() const {
  static const std::string none;
  return m_active < 0 ? none : m_def->states[m_active].name;
}

void Machine::Start() {
  if (m_running || !m_built || m_def->states.empty()) return;
  m_running = true;
  m_runtime.Register(this);
  m_runtime.EnterDispatch();
  // Makes events raised by the start state's actions wait in the queue for the Drain below,
  // instead of changing state in the middle of the entry.
  m_busy = true;
  ChangeState(m_def->startState, InternEvent("START"), {});
  m_busy = false;
  Drain();
  m_runtime.LeaveDispatch();
}

void Machine::Stop() {
  if (!m_running) return;
  // Cleared first, so an OnExit that calls Stop again returns at once and Post refuses whatever it
  // sends.
  m_running = false;
  m_queue.clear();
  m_head = 0;
  if (m_active >= 0) {
    ++m_activation;  // events the exiting actions raise are stale
    ExitEntered(m_active);
  }
  m_active = -1;
  m_runtime.Unregister(this);
}

// Only actions that were entered are exited, each once, even when an exit
// hook stops the machine (say by deactivating its object) half-way through.
void Machine::ExitEntered(int state) {
  auto& actions = m_actions[state];
  // If the second of three actions stops the machine in its OnEnter, m_entered is 2: the first two
  // are exited, the third is not. Zeroing the counter before the loop leaves a nested call nothing
  // to exit.
  const std::size_t n = std::min(m_entered, actions.size());
  m_entered = 0;
  for (std::size_t i = 0; i < n; ++i) actions[i]->OnExit();
}

void Machine::Update(float dt) {
  if (!m_running || m_active < 0) return;
  m_dt = dt;
  Runtime& rt = m_runtime;  // `this` may be gone once LeaveDispatch runs deferred work
  rt.EnterDispatch();
  // Identifies this visit to the state. An OnUpdate that causes a transition, even back to the
  // same state, changes the counter, and the remaining actions are not updated this frame.
  const std::uint64_t activation = m_activation;
  bool changed = false;
  for (const auto& a : m_actions[m_active]) {
    if (!a->m_finished) a->OnUpdate();
    if (!m_running || m_activation != activation) {
      changed = true;
      break;
    }
  }
  if (!changed) CheckFinished();
  rt.LeaveDispatch();
}

// Passes the data through TakeNextEventData first, while Receive queues it as given. Activation 0
// marks an event not tied to a visit: it is judged against whichever state is active when its turn
// comes.
void Machine::SendEvent(EventId event, EventData data) { Post(event, m_runtime.TakeNextEventData(std::move(data)), 0); }

void Machine::Receive(EventId event, EventData data) { Post(event, std::move(data), 0); }

void Machine::SendEvent(std::string_view event, EventData data) { SendEvent(InternEvent(event), std::move(data)); }

bool Machine::Handles(EventId event) const { return m_active >= 0 && m_def->Target(m_active, event) >= 0; }

void Machine::FireFromAction(const Action& action, EventId event) {
  if (!m_running || action.m_state != m_active) return;  // a state already left
  EventData data = m_runtime.TakeNextEventData({});
  // A sender already present in the data is kept.
  if (data.sender.empty()) data.sender = Label();
  Post(event, std::move(data), m_activation);
}

void Machine::Post(EventId event, EventData&& data, std::uint64_t activation) {
  if (!m_running) return;
  m_queue.push_back({event, std::move(data), activation});
  // While busy, the event is left to the loop already running; draining here would nest one
  // transition inside another.
  if (!m_busy) Drain();
}

void Machine::Drain() {
  Runtime& rt = m_runtime;
  rt.EnterDispatch();
  m_busy = true;
  int chained = 0;
  while (m_running && m_head < m_queue.size()) {
    Pending p = std::move(m_queue[m_head++]);
    // Drops an action's event once its state has been left. If one OnEnter raises two events at
    // activation 6 and the first causes a transition, the counter goes to 7 on exit and 8 on
    // entry, so the second, still marked 6, is skipped.
    if (p.activation != 0 && p.activation != m_activation) continue;
    const int to = m_def->Target(m_active, p.event);
    if (to < 0) continue;
    // Counts only transitions, not stale or unhandled events. Without the limit, two states that
    // finish at once and lead to each other would keep this loop going forever.
    if (++chained > kMaxChainedTransitions) {
      m_runtime.Log(LogLevel::Error, Label() + ": more than " + std::to_string(kMaxChainedTransitions) +
                                         " transitions without a frame in between (a loop?) in state \"" +
                                         ActiveStateName() + "\"; dropped the pending events");
      break;
    }
    ChangeState(to, p.event, std::move(p.data));
  }
  m_queue.clear();
  m_head = 0;
  // Has to come before LeaveDispatch, whose deferred work may destroy this machine; no member is
  // touched after it.
  m_busy = false;
  rt.LeaveDispatch();
}

// Every state change of a machine passes here.
void Machine::ChangeState(int to, EventId event, EventData&& data) {
  const std::string_view from = ActiveStateName();  // the shared definition's text: no copy
  if (m_active >= 0) {
    const std::uint64_t leaving = ++m_activation;  // the old state's own events are stale from now on
    ExitEntered(m_active);
    if (!m_running || m_activation != leaving) return;  // stopped (or restarted) by an exit hook
  }
  m_active = to;
  ++m_activation;
  m_finishedSent = false;
  m_lastEvent = event;
  m_eventData = std::move(data);
  // Instances are reused on every visit, so old finished marks must go before the first OnEnter
  // runs.
  for (auto& a : m_actions[to]) a->m_finished = false;
  m_runtime.NotifyStateChange(*this, from, m_def->states[to].name, EventName(event));
  const std::uint64_t activation = m_activation;
  for (auto& a : m_actions[to]) {
    ++m_entered;
    a->OnEnter();
    if (!m_running || m_activation != activation) return;
  }
  CheckFinished();
}

// Raises FINISHED at most once per visit, when no action is left unfinished; a state without
// actions finishes as soon as it is entered. The event carries the current activation, so an
// earlier queued event that changes state makes it stale.
void Machine::CheckFinished() {
  if (m_finishedSent || m_active < 0) return;
  for (const auto& a : m_actions[m_active])
    if (!a->m_finished) return;
  m_finishedSent = true;
  Post(kFinishedId, {}, m_activation);
}

// Jumps to a state without running any OnEnter, exiting the previous state's actions or notifying
// the runtime. Pending events are discarded.
bool Machine::SetStateForTest(std::string_view state) {
  const int s = m_def->FindState(state);
  if (s < 0 || !m_built) return false;
  if (!m_running) {
    m_running = true;
    m_runtime.Register(this);
  }
  m_queue.clear();
  m_head = 0;
  m_active = s;
  ++m_activation;
  m_finishedSent = false;
  m_entered = m_actions[s].size();  // as if entered: leaving the state exits them
  for (auto& a : m_actions[s]) a->m_finished = false;
  return true;
}

// Gives an empty string when the state is unknown or the machine is not built.
std::string Machine::FireForTest(std::string_view state, std::string_view event, EventData data) {
  if (!SetStateForTest(state)) return {};
  SendEvent(event, std::move(data));
  return ActiveStateName();
}

// --- Action helpers that need the machine -----------------------------------

Runtime& Action::GetRuntime() const { return m_machine->GetRuntime(); }
float Action::DeltaTime() const { return m_machine->DeltaTime(); }
void Action::Fire(const EventParam& event) {
  // An unset event parameter is allowed and fires nothing.
  if (event.IsSet()) m_machine->FireFromAction(*this, event.Id());
}
void Action::Fire(EventId event) { m_machine->FireFromAction(*this, event); }
const std::string& Action::Location() const {
  static const std::string none = "(action built in code)";
  return m_def ? m_def->location : none;
}

}  // namespace fsm
