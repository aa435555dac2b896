#pragma once
// The event bus: string key -> ordered handler list. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "client/core/event_handler.h"
#include "engine/core/value.h"

namespace ferrox {

class EventDispatch {
 public:
  EventDispatch() = default;
  EventDispatch(const EventDispatch&) = delete;
  EventDispatch& operator=(const EventDispatch&) = delete;

  /// The single process-wide bus, created on first use and never replaced.
  static EventDispatch& instance();

  /// Appends `callback` to the list of `key`. No duplicate check.
  void AddEvent(std::string_view key, EventHandler callback);

  /// Removes the first handler equal to `callback` (same owner and function)
  /// from the list of `key`, if any. An emptied list stays.
  void RemoveEvent(std::string_view key, const EventHandler& callback);

  /// Calls every handler of `key` in registration order with `paramArr`.
  /// Works on a snapshot: handlers added or removed meanwhile take effect
  /// from the next call. A handler's exception stops the dispatch and
  /// propagates to the caller.
  void SendEvent(std::string_view key, const engine::ParamArr& paramArr = {});

  /// Number of handlers currently subscribed under `key` (0 for unknown keys).
  std::size_t HandlerCount(std::string_view key) const;

 private:
  using List = std::vector<EventHandler>;
  // While a SendEvent walks `list`, a change copies the list first and parks
  // the old one in `retired` until the outermost walk of this key ends (a
  // moved vector keeps its buffer, so the walk's range stays valid).
  struct Entry {
    std::string key;
    List list;
    std::vector<List> retired;
    int sending = 0;
  };
  static List& Writable(Entry& e);
  static std::uint64_t Hash(std::string_view key);
  Entry* Find(std::string_view key) const;
  Entry& FindOrAdd(std::string_view key);

  // eventMap: open addressing over a power-of-two table (no division on the
  // hot path). Entries are heap nodes that never move or go away, so one
  // stays put while its handlers add keys.
  struct Slot {
    std::uint64_t hash = 0;
    std::unique_ptr<Entry> entry;  // null: free
  };
  std::vector<Slot> eventMap;
  std::size_t m_keys = 0;
};

}  // namespace ferrox
