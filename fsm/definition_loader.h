#pragma once
// Reads a machine from its scene JSON:
//   {"name": "Flow", "start": "Idle",
//    "variables": [{"name": "count", "type": "int", "value": 0, "sync": false},
//                  {"name": "ids", "type": "array", "element": "int", "value": [1, 2]}],
//    "events": ["GO"],
//    "globalTransitions": {"RESET": "Idle"},
//    "states": [{"name": "Idle",
//                "actions": [{"type": "Wait", "time": 1.5}],
//                "transitions": {"FINISHED": "Next"}}]}
// Transitions may also be a list of {"event": E, "to": S}.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "fsm/definition.h"

namespace fsm {

class ActionRegistry;
class Runtime;

struct DefinitionSource {
  std::string scene;   ///< scene name for messages
  std::string object;  ///< object path for messages
};

struct DefinitionResult {
  std::shared_ptr<const Definition> definition;  ///< null when errors is not empty
  std::vector<std::string> errors;               ///< each begins with its location
  std::vector<std::string> warnings;             ///< design-time check messages, with location
};

/// Parses and checks a machine: structure, state names, action types,
/// parameter names and types (against its locals and the runtime's globals),
/// then runs every action's design-time check.
DefinitionResult LoadDefinition(const nlohmann::json& j, const DefinitionSource& source, const ActionRegistry& registry,
                                Runtime& runtime);

/// Reads one variable declaration ({"name", "type", "value", "sync", "element"}).
bool VariableFromJson(const nlohmann::json& j, Variable& out, std::string& error);

}  // namespace fsm
