/*
 * Interns event names in one process-wide table. An id is the name's position in the list, and
 * entries are not removed, so an id stays valid for the life of the process.
 */
#include "fsm/event.h"

#include <deque>
#include <unordered_map>

#include "fsm/variable.h"

namespace fsm {
namespace {

struct EventTable {
  std::deque<std::string> names;  // deque: stable references for EventName
  std::unordered_map<std::string, EventId, StringHash, std::equal_to<>> ids;
  // The first name interned gets id 0, which is what makes kFinishedId correct.
  EventTable() { Intern(kFinishedEvent); }
  EventId Intern(std::string_view name) {
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    EventId id = static_cast<EventId>(names.size());
    names.emplace_back(name);
    ids.emplace(names.back(), id);
    return id;
  }
};

EventTable& Table() {
  static EventTable table;
  return table;
}

}  // namespace

EventId InternEvent(std::string_view name) { return Table().Intern(name); }

const std::string& EventName(EventId id) {
  static const std::string empty;
  auto& t = Table();
  return id < t.names.size() ? t.names[id] : empty;
}

}  // namespace fsm
