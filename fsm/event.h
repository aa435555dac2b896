#pragma once
// Machine events: names interned to small ids so a broadcast to many machines
// compares integers, plus the data that travels with an event.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsm/value.h"

namespace fsm {

using EventId = std::uint32_t;

inline constexpr std::string_view kFinishedEvent = "FINISHED";
/// Id of "FINISHED"; fixed so that code can name it without a lookup.
inline constexpr EventId kFinishedId = 0;

/// The id of an event name, creating it on first use. Main thread only.
EventId InternEvent(std::string_view name);
/// The name of an interned id ("" for an id never handed out).
const std::string& EventName(EventId id);

/// What travels with an event to the machine that handles it. Readable by the
/// actions of the state the event led to (Machine::EventData()).
struct EventData {
  std::string text;
  std::vector<VarValue> values;
  std::string sender;  ///< "object/machine" of the sending machine, or empty
};

}  // namespace fsm
