/*
 * Linear lookups over a machine's states and transitions, where the first match wins and -1 means
 * none.
 */
#include "fsm/definition.h"

namespace fsm {

int Definition::FindState(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

int Definition::Target(int state, EventId event) const {
  // With no active state (-1) only global transitions apply.
  if (state >= 0)
    for (const auto& t : states[state].transitions)
      if (t.event == event) return t.target;
  for (const auto& t : globalTransitions)
    if (t.event == event) return t.target;
  return -1;
}

}  // namespace fsm
