/*
 * Turns scene JSON into a shared, read-only Definition, collecting located messages instead of
 * stopping at the first error. One pass over the states records their names and actions and keeps
 * the transitions as plain text. A second pass resolves those texts to state indices, so a
 * transition may lead to a state listed later. If no error was found, a throwaway machine binds
 * the action parameters and runs the design-time checks. The definition is handed out only when
 * that binding succeeds; warnings do not withhold it.
 */
#include "fsm/definition_loader.h"

#include <nlohmann/json.hpp>

#include "fsm/action_registry.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace fsm {
namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The text under `key`, `def` when absent; a non-text value gives "\x01" so
// that the caller's name check reports it.
std::string Text(const nlohmann::json& j, const char* key, std::string def) {
  // Anything but an object counts as lacking the key, so an action written as a bare number gets
  // an empty type and is reported by the caller.
  if (!j.is_object() || !j.contains(key)) return def;
  return j[key].is_string() ? j[key].get<std::string>() : std::string("\x01");
}

// Keeps a reference to the result being filled, so it must not outlive it.
struct Reader {
  DefinitionResult& result;
  std::string where;

  void Error(const std::string& at, const std::string& message) { result.errors.push_back(at + ": " + message); }

  // Transitions as {"EVENT": "State"} or [{"event": E, "to": S}]; resolved later.
  void Transitions(const nlohmann::json& j, const std::string& at,
                   std::vector<std::pair<std::string, std::string>>& out) {
    // The object form holds one target per event. The list form may repeat an event, and
    // Definition::Target then uses the first entry.
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it->is_string()) {
          Error(at, "transition " + Quote(it.key()) + " must name a state");
          // A bad entry is skipped after its message, so the remaining ones are still checked.
          continue;
        }
        out.emplace_back(it.key(), it->get<std::string>());
      }
    } else if (j.is_array()) {
      for (const auto& t : j) {
        if (!t.is_object() || !t.contains("event") || !t["event"].is_string() || !t.contains("to") ||
            !t["to"].is_string()) {
          Error(at, "a transition must be {\"event\": name, \"to\": state}");
          continue;
        }
        out.emplace_back(t["event"].get<std::string>(), t["to"].get<std::string>());
      }
    } else if (!j.is_null()) {
      // Null passes as having no transitions; a string, number or boolean ends up here.
      Error(at, "transitions must be an object {\"EVENT\": \"State\"} or a list");
    }
  }
};

}  // namespace

// Fills `out` step by step, so after a false return it may be half read and only `error` is
// meaningful. The kind is settled first because both the default and the given value are read
// according to it.
bool VariableFromJson(const nlohmann::json& j, Variable& out, std::string& error) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
    error = "a variable needs {\"name\": ..., \"type\": ...}";
    return false;
  }
  out.name = j["name"].get<std::string>();
  const std::string type = Text(j, "type", "");
  if (!KindFromName(type, out.kind)) {
    error = "variable " + Quote(out.name) + ": unknown type " + Quote(type);
    return false;
  }
  if (out.kind == VarKind::Array) {
    const std::string element = Text(j, "element", "int");
    // Arrays do not nest: an "element" of "array" is refused although it names a kind. Without
    // "element" the array holds ints.
    if (!KindFromName(element, out.elementKind) || out.elementKind == VarKind::Array) {
      error = "variable " + Quote(out.name) + ": unknown element type " + Quote(element);
      return false;
    }
  }
  // Unknown fields are errors, so a misspelt "vlaue" is reported instead of quietly leaving the
  // variable at its default.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& k = it.key();
    if (k != "name" && k != "type" && k != "value" && k != "sync" && k != "element") {
      error = "variable " + Quote(out.name) + ": unknown field " + Quote(k);
      return false;
    }
  }
  if (j.contains("sync")) {
    if (!j["sync"].is_boolean()) {
      error = "variable " + Quote(out.name) + ": \"sync\" must be true or false";
      return false;
    }
    out.networkSync = j["sync"].get<bool>();
  }
  // Set before looking at "value", so a declaration without one, or with null, starts from the
  // default of its kind.
  out.value = DefaultValue(out.kind, out.elementKind);
  if (j.contains("value") && !j["value"].is_null()) {
    std::string why;
    if (!ValueFromJson(j["value"], out.kind, out.elementKind, out.value, why)) {
      error = "variable " + Quote(out.name) + ": " + why;
      return false;
    }
  }
  return true;
}

namespace {
DefinitionResult LoadChecked(const nlohmann::json& j, const DefinitionSource& source, const ActionRegistry& registry,
                             Runtime& runtime);
}  // namespace

// Wraps LoadChecked so that a JSON exception becomes an ordinary failed result. Messages gathered
// before the throw are lost with the inner result, and the caller sees just this one. Exceptions
// of other kinds pass through.
DefinitionResult LoadDefinition(const nlohmann::json& j, const DefinitionSource& source, const ActionRegistry& registry,
                                Runtime& runtime) {
  try {
    return LoadChecked(j, source, registry, runtime);
  } catch (const nlohmann::json::exception& e) {
    // A shape the checks above missed: still a load error, never a crash.
    DefinitionResult result;
    result.errors.push_back("scene " + Quote(source.scene) + ", object " + Quote(source.object) +
                            ": malformed machine: " + e.what());
    return result;
  }
}

namespace {
DefinitionResult LoadChecked(const nlohmann::json& j, const DefinitionSource& source, const ActionRegistry& registry,
                             Runtime& runtime) {
  DefinitionResult result;
  auto def = std::make_shared<Definition>();
  Reader r{result, "scene " + Quote(source.scene) + ", object " + Quote(source.object)};

  if (!j.is_object()) {
    r.Error(r.where, "a machine must be a JSON object");
    return result;
  }
  def->name = Text(j, "name", "FSM");
  if (def->name == "\x01") def->name = "(name is not a text)";
  def->location = r.where;
  const std::string at = r.where + ", machine " + Quote(def->name);
  static const char* kKeys[] = {"name", "start", "variables", "events", "globalTransitions", "states"};
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : kKeys) known |= it.key() == k;
    if (!known) r.Error(at, "unknown field " + Quote(it.key()));
  }

  if (j.contains("variables")) {
    if (!j["variables"].is_array())
      r.Error(at, "\"variables\" must be a list");
    else
      for (const auto& vj : j["variables"]) {
        Variable v;
        std::string error;
        // `v` has been moved from by the time Add reports a repeated name, so that message reads
        // the name from the JSON again. VariableFromJson has by then made sure it is a string.
        if (!VariableFromJson(vj, v, error))
          r.Error(at, error);
        else if (!def->variables.Add(std::move(v)))
          r.Error(at, "variable " + Quote(vj["name"].get<std::string>()) + " declared twice");
      }
  }
  if (j.contains("events")) {
    if (!j["events"].is_array())
      r.Error(at, "\"events\" must be a list of names");
    else
      for (const auto& e : j["events"]) {
        // The list is not compared with the transitions, which may use events it does not name;
        // those are interned when they are resolved.
        if (e.is_string())
          def->events.push_back(InternEvent(e.get<std::string>()));
        else
          r.Error(at, "event names must be strings");
      }
  }

  // The conditional yields a temporary that the const reference keeps alive. A missing key gives
  // null, which fails the array test below.
  const auto& states = j.contains("states") ? j["states"] : nlohmann::json();
  if (!states.is_array() || states.empty()) {
    r.Error(at, "a machine needs a non-empty list \"states\"");
    return result;
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> pending(states.size());
  for (std::size_t si = 0; si < states.size(); ++si) {
    const auto& sj = states[si];
    StateDef state;
    if (!sj.is_object() || !sj.contains("name") || !sj["name"].is_string()) {
      r.Error(at, "state " + std::to_string(si) + " needs a \"name\"");
      continue;
    }
    state.name = sj["name"].get<std::string>();
    const std::string sat = at + ", state " + Quote(state.name);
    // A repeated name is reported but the state is still added, which keeps the indices in step
    // with the JSON list.
    if (def->FindState(state.name) >= 0) r.Error(sat, "state declared twice");
    for (auto it = sj.begin(); it != sj.end(); ++it)
      if (it.key() != "name" && it.key() != "actions" && it.key() != "transitions")
        r.Error(sat, "unknown field " + Quote(it.key()));
    if (sj.contains("actions")) {
      if (!sj["actions"].is_array())
        r.Error(sat, "\"actions\" must be a list");
      else
        for (std::size_t ai = 0; ai < sj["actions"].size(); ++ai) {
          const auto& aj = sj["actions"][ai];
          const std::string type = Text(aj, "type", "");
          ActionDef ad;
          // Counted from one for the reader: the entry at index 0 shows as action 1. Without a
          // usable type the location is rebuilt below, so that the marker text does not show up in
          // it.
          ad.location = sat + ", action " + std::to_string(ai + 1) + " " + Quote(type);
          if (type.empty() || type == "\x01") {
            ad.location = sat + ", action " + std::to_string(ai + 1);
            r.Error(ad.location, "an action needs a \"type\" naming its action type");
            continue;
          }
          // The definition keeps this pointer and every Machine::Build creates actions through it,
          // so the entry must outlive the definitions loaded with it.
          ad.info = registry.Find(type);
          if (!ad.info) {
            r.Error(ad.location, "unknown action type " + Quote(type));
            continue;
          }
          // Parameters stay raw JSON until a machine binds them. "type" has to be removed because
          // Build takes each remaining key for a parameter and would reject it.
          ad.params = aj;
          ad.params.erase("type");
          state.actions.push_back(std::move(ad));
        }
    }
    if (sj.contains("transitions")) r.Transitions(sj["transitions"], sat, pending[si]);
    def->states.push_back(std::move(state));
  }
  // The loop below pairs `pending[si]` with `def->states[si]`, which holds only if no state was
  // skipped. If the second of three states has no name, two are kept, 2 differs from 3, and the
  // load ends with the errors found so far.
  if (def->states.size() != states.size()) return result;  // states unnamed: stop before resolving names

  for (std::size_t si = 0; si < pending.size(); ++si) {
    for (const auto& [event, to] : pending[si]) {
      const int target = def->FindState(to);
      if (target < 0) {
        r.Error(at + ", state " + Quote(def->states[si].name),
                "transition " + Quote(event) + " leads to unknown state " + Quote(to));
        continue;
      }
      def->states[si].transitions.push_back({InternEvent(event), target});
    }
  }
  if (j.contains("globalTransitions")) {
    std::vector<std::pair<std::string, std::string>> global;
    r.Transitions(j["globalTransitions"], at, global);
    for (const auto& [event, to] : global) {
      const int target = def->FindState(to);
      if (target < 0)
        r.Error(at, "global transition " + Quote(event) + " leads to unknown state " + Quote(to));
      else
        def->globalTransitions.push_back({InternEvent(event), target});
    }
  }
  // Without "start" the first listed state is used. An unknown name is recorded as an error, and
  // index 0 just keeps the field in range until the return below.
  const std::string start = Text(j, "start", def->states.front().name);
  def->startState = def->FindState(start);
  if (def->startState < 0) {
    r.Error(at, "start state " + Quote(start) + " is not a state of the machine");
    def->startState = 0;
  }
  // Binding is tried only on a definition without errors, so a scene with both a bad transition
  // and a bad parameter shows the parameter error only after the transition is corrected.
  if (!result.errors.empty()) return result;

  // Bind every action once to report parameter errors now, then run the
  // design-time checks on the same instance.
  Machine probe(def, runtime);
  // Build creates and binds the actions but starts nothing: no OnEnter runs, and the probe's
  // destructor has nothing to unregister.
  if (!probe.Build(&result.errors)) return result;
  result.warnings = probe.Validate();
  // The probe holds its own share of the definition, so moving this pointer out does not disturb
  // it.
  result.definition = std::move(def);
  return result;
}
}  // namespace

}  // namespace fsm
