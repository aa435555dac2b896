#pragma once
// The process-wide side of the machines: the list of live machines, global
// variables and events, broadcasts, the state-change listeners and the log.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fsm/event.h"
#include "fsm/variable.h"

namespace fsm {

class Machine;

enum class LogLevel { Info, Warning, Error };

class Runtime {
 public:
  /// The runtime scene machines join. Tests may make their own.
  static Runtime& Instance();

  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  VariableSet& Globals() { return m_globals; }
  const VariableSet& Globals() const { return m_globals; }
  /// The global `name`, created with `kind`'s default value when the project
  /// did not declare it. An existing variable is returned whatever its kind.
  Variable& GlobalOrAdd(std::string_view name, VarKind kind);
  void AddGlobalEvent(std::string_view name);
  bool IsGlobalEvent(EventId event) const { return m_globalEvents.contains(event); }
  const std::vector<EventId>& GlobalEvents() const { return m_globalEventList; }

  /// Called by Machine::Start/Stop. Changes made during a broadcast (or any
  /// ForEachLive) take effect after it: a machine added then does not receive
  /// the event; a machine removed then is skipped.
  void Register(Machine* machine);
  void Unregister(Machine* machine);
  /// The live machines in the order they started. A snapshot: a handler may
  /// destroy machines in it, so to send to each use ForEachLive.
  std::vector<Machine*> LiveMachines() const;
  std::size_t LiveCount() const;
  template <class F>
  void ForEachLive(F&& fn) {
    const std::size_t n = m_live.size();
    ++m_iterating;
    for (std::size_t i = 0; i < n; ++i)
      if (Machine* m = m_live[i]) fn(*m);
    if (--m_iterating == 0) Settle();
  }

  /// Runs `task` once no machine is handling an event or updating and no
  /// broadcast is in progress (at once if none is). For work that may
  /// destroy machines, such as an immediate scene load.
  void Defer(std::function<void()> task);
  /// Machine bookkeeping for Defer: a dispatch or update begins / ends.
  void EnterDispatch() { ++m_dispatching; }
  void LeaveDispatch() {
    if (--m_dispatching == 0 && m_iterating == 0) RunDeferred();
  }

  /// Sends `event` to every live machine (those without a transition for it ignore it).
  void Broadcast(EventId event, EventData data = {});
  void Broadcast(std::string_view event, EventData data = {});
  /// Updates every live machine (for code that runs machines without components).
  void UpdateAll(float dt);

  /// Data for the next send or broadcast made without explicit data; used by
  /// bridges that set the text and then broadcast. Consumed by that send.
  void SetNextEventData(EventData data) {
    m_nextData = std::move(data);
    m_hasNextData = true;
  }
  EventData TakeNextEventData(EventData given);

  using StateListener =
      std::function<void(const Machine&, std::string_view from, std::string_view to, std::string_view event)>;
  int AddStateListener(StateListener fn);
  void RemoveStateListener(int id);
  void NotifyStateChange(const Machine& m, std::string_view from, std::string_view to, std::string_view event) {
    if (!m_listeners.empty()) Notify(m, from, to, event);
  }

  using LogSink = std::function<void(LogLevel, std::string_view)>;
  /// Defaults to the engine's log (engine::Log).
  void SetLogSink(LogSink sink) { m_log = std::move(sink); }
  void Log(LogLevel level, std::string_view text) const;

  /// Forgets globals, global events, listeners and live machines (tests).
  void Reset();

 private:
  void Settle();
  void RunDeferred();
  void Notify(const Machine& m, std::string_view from, std::string_view to, std::string_view event);

  VariableSet m_globals;
  std::unordered_set<EventId> m_globalEvents;
  std::vector<EventId> m_globalEventList;
  std::vector<Machine*> m_live;
  std::vector<Machine*> m_pendingAdd;
  int m_iterating = 0;
  int m_dispatching = 0;
  std::vector<std::function<void()>> m_deferred;
  bool m_dirty = false;
  EventData m_nextData;
  bool m_hasNextData = false;
  std::vector<std::pair<int, StateListener>> m_listeners;
  int m_nextListener = 1;
  LogSink m_log;
};

}  // namespace fsm
