#pragma once
// The immutable description of a machine as a scene declares it. Shared by
// every machine instance made from it (templates copy the pointer).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fsm/event.h"
#include "fsm/variable.h"

namespace fsm {

struct ActionInfo;

struct ActionDef {
  const ActionInfo* info = nullptr;
  nlohmann::json params;  ///< the action's JSON object without "type"
  std::string location;   ///< scene, object, machine, state and action, for messages
};

struct TransitionDef {
  EventId event = 0;
  int target = -1;
};

struct StateDef {
  std::string name;
  std::vector<ActionDef> actions;
  std::vector<TransitionDef> transitions;  ///< in the order the scene lists them
};

struct Definition {
  std::string name;
  std::string location;  ///< scene and object, for messages
  int startState = 0;
  std::vector<StateDef> states;
  std::vector<TransitionDef> globalTransitions;  ///< event -> state from any state
  VariableSet variables;                         ///< local variables with their initial values
  std::vector<EventId> events;                   ///< events the machine declares

  int FindState(std::string_view name) const;
  /// The state `event` leads to from `state`: the state's own transitions
  /// first, then the global transitions; -1 when the event is not handled.
  int Target(int state, EventId event) const;
};

}  // namespace fsm
