/*
 * Tracks running machines and passes updates, broadcasts, deferred tasks and state notices to them
 * and their listeners. Machines may start or stop during a walk over m_live, so while m_iterating
 * is above zero additions wait in m_pendingAdd and removals leave a null slot. Settle applies both
 * and must run only when no walk is using the list.
 */
#include "fsm/runtime.h"

#include <algorithm>
#include "engine/core/log.h"

#include "fsm/machine.h"

namespace fsm {

Runtime& Runtime::Instance() {
  static Runtime runtime;
  return runtime;
}

Runtime::Runtime() = default;

Variable& Runtime::GlobalOrAdd(std::string_view name, VarKind kind) {
  // An existing variable is returned whatever its kind; `kind` matters only for a new one.
  if (Variable* v = m_globals.Find(name)) return *v;
  return *m_globals.Add({std::string(name), kind, VarKind::Int, false, DefaultValue(kind)});
}

void Runtime::AddGlobalEvent(std::string_view name) {
  const EventId id = InternEvent(name);
  // The set filters duplicates and the list keeps first-added order: A, B, A gives A, B.
  if (m_globalEvents.insert(id).second) m_globalEventList.push_back(id);
}

void Runtime::Register(Machine* machine) {
  if (m_iterating > 0) {
    m_pendingAdd.push_back(machine);
    return;
  }
  m_live.push_back(machine);
}

void Runtime::Unregister(Machine* machine) {
  // A machine started and stopped within one walk is found only here.
  std::erase(m_pendingAdd, machine);
  auto it = std::find(m_live.begin(), m_live.end(), machine);
  if (it == m_live.end()) return;
  // Erasing would shift the later entries under the running walk.
  if (m_iterating > 0) {
    *it = nullptr;
    m_dirty = true;
  } else {
    m_live.erase(it);
  }
}

void Runtime::Defer(std::function<void()> task) {
  m_deferred.push_back(std::move(task));
  if (m_dispatching == 0 && m_iterating == 0) RunDeferred();
}

void Runtime::RunDeferred() {
  while (!m_deferred.empty() && m_dispatching == 0 && m_iterating == 0) {
    // The task leaves the queue before it runs, because it may call Defer, which enters this loop
    // again and would otherwise run it twice.
    auto task = std::move(m_deferred.front());
    m_deferred.erase(m_deferred.begin());
    task();
  }
}

// The list is brought up to date before the tasks run, so they see it complete.
void Runtime::Settle() {
  if (m_dirty) {
    std::erase(m_live, nullptr);
    m_dirty = false;
  }
  if (!m_pendingAdd.empty()) {
    m_live.insert(m_live.end(), m_pendingAdd.begin(), m_pendingAdd.end());
    m_pendingAdd.clear();
  }
  if (m_dispatching == 0) RunDeferred();
}

// Machines still waiting in m_pendingAdd count as live.
std::vector<Machine*> Runtime::LiveMachines() const {
  std::vector<Machine*> out;
  out.reserve(m_live.size() + m_pendingAdd.size());
  for (Machine* m : m_live)
    if (m) out.push_back(m);
  out.insert(out.end(), m_pendingAdd.begin(), m_pendingAdd.end());
  return out;
}

std::size_t Runtime::LiveCount() const { return LiveMachines().size(); }

void Runtime::Broadcast(EventId event, EventData data) {
  // Taken once before the walk, so each receiver gets the same data.
  data = TakeNextEventData(std::move(data));
  ForEachLive([&](Machine& m) {
    if (m.Accepts(event)) m.Receive(event, data);
  });
}

void Runtime::Broadcast(std::string_view event, EventData data) { Broadcast(InternEvent(event), std::move(data)); }

void Runtime::UpdateAll(float dt) {
  ForEachLive([dt](Machine& m) { m.Update(dt); });
}

EventData Runtime::TakeNextEventData(EventData given) {
  if (!m_hasNextData) return given;
  // Stored data serves one send only: if `given` carries text or values it wins, and the stored
  // data is dropped.
  m_hasNextData = false;
  if (!given.text.empty() || !given.values.empty()) return given;
  return std::move(m_nextData);
}

int Runtime::AddStateListener(StateListener fn) {
  m_listeners.emplace_back(m_nextListener, std::move(fn));
  return m_nextListener++;
}

void Runtime::RemoveStateListener(int id) {
  std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

void Runtime::Notify(const Machine& m, std::string_view from, std::string_view to, std::string_view event) {
  // Changes made by a listener take effect from the next notice; one removed during this notice is
  // still called.
  auto copy = m_listeners;  // a listener may remove itself
  for (auto& [_, fn] : copy) fn(m, from, to, event);
}

void Runtime::Log(LogLevel level, std::string_view text) const {
  if (m_log) {
    m_log(level, text);
    return;
  }
  engine::Log(level == LogLevel::Error     ? engine::LogLevel::Error
              : level == LogLevel::Warning ? engine::LogLevel::Warning
                                           : engine::LogLevel::Info,
              text);
}

// Machines are forgotten, not stopped or deleted; a later Unregister finds nothing and returns.
// The walk and dispatch counters are left alone, so call this outside both.
void Runtime::Reset() {
  m_globals.Clear();
  m_globalEvents.clear();
  m_globalEventList.clear();
  m_live.clear();
  m_pendingAdd.clear();
  m_listeners.clear();
  m_deferred.clear();
  m_hasNextData = false;
  m_log = nullptr;
}

}  // namespace fsm
