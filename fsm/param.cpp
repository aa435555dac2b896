/*
 * Binds action parameters from their JSON form and reads their current values back. Each FromJson
 * tells apart the shapes its parameter may take, then stores the result or returns false with the
 * reason in `error`. Variable names are checked against the BindScope when bound, but the Variable
 * itself is searched for later through the machine, so a reference can follow a VariableSet whose
 * generation has moved on. References bound without a machine skip that check and read as
 * unresolved.
 */
#include "fsm/param.h"

#include <nlohmann/json.hpp>

#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace fsm {
namespace {

PathResolver g_resolver = nullptr;

}  // namespace

void SetPathResolver(PathResolver resolver) { g_resolver = resolver; }

// Until a resolver is set, every path gives an empty reference.
GameObjectRef ResolvePath(const Machine& machine, std::string_view path) {
  return g_resolver ? g_resolver(machine, path) : GameObjectRef{};
}

namespace detail {

// Looks only for the key, so {"var": 5} also counts and is then reported as a malformed reference
// instead of a bad literal.
bool IsVarRef(const nlohmann::json& j) { return j.is_object() && j.contains("var"); }

// `path` is written only on success, so a caller's earlier path survives a mismatch.
bool IsPathRef(const nlohmann::json& j, std::string& path) {
  if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string()) return false;
  path = j["ref"].get<std::string>();
  return true;
}

bool LiteralFromJson(const nlohmann::json& j, VarKind kind, VarValue& out, std::string& error) {
  return ValueFromJson(j, kind, VarKind::Int, out, error);
}

}  // namespace detail

// --- VarRef ---------------------------------------------------------------

bool VarRef::ParseRef(const nlohmann::json& j, std::string& name, bool& global) {
  if (!j.is_object() || !j.contains("var") || !j["var"].is_string()) return false;
  // Any other key is refused, so a misspelt "global" is an error instead of quietly making the
  // reference local.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "var" && it.key() != "global") return false;
  if (j.contains("global") && !j["global"].is_boolean()) return false;
  name = j["var"].get<std::string>();
  global = j.contains("global") && j["global"].get<bool>();
  // An empty name is refused because VarRef uses it to mean unset.
  return !name.empty();
}

bool VarRef::CheckRef(const BindScope& scope, const std::string& name, bool global, bool restricted, VarKind kind,
                      std::string& error) {
  if (!scope.machine) return true;
  // The first set holding the name decides. A local of the wrong kind therefore fails the check
  // even if a global of the right kind has the same name.
  const Variable* v = nullptr;
  if (!global && scope.locals) v = scope.locals->Find(name);
  if (!v && scope.globals) v = scope.globals->Find(name);
  if (!v) {
    error = std::string(global ? "unknown global variable \"" : "unknown variable \"") + name + "\"";
    return false;
  }
  if (restricted && v->kind != kind) {
    error =
        "variable \"" + name + "\" is " + std::string(KindName(v->kind)) + ", expected " + std::string(KindName(kind));
    return false;
  }
  return true;
}

bool VarRef::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  m_machine = scope.machine;
  // A cached pointer belongs to the previous name and must not outlive it.
  m_cache = nullptr;
  if (!ParseRef(j, m_name, m_global)) {
    error = "expected {\"var\": \"name\"}, got " + j.dump();
    return false;
  }
  return CheckRef(scope, m_name, m_global, m_restricted, m_kind, error);
}

std::string VarRef::TypeName() const {
  return m_restricted ? "var:" + std::string(KindName(m_kind)) : std::string("var");
}

// Nothing is checked here: an unknown name shows up only as null from Get.
void VarRef::Assign(Machine* machine, std::string name, bool global) {
  m_machine = machine;
  m_name = std::move(name);
  m_global = global;
  m_cache = nullptr;
}

// Slow path of Get, taken when nothing is cached or the set's generation has changed. It searches
// in the same order as CheckRef, so a name resolves at run time as it did when bound.
Variable* VarRef::Lookup() const {
  if (!m_machine || m_name.empty()) return nullptr;
  // Cleared first so that a failed search leaves no old pointer behind.
  m_cache = nullptr;
  const VariableSet* set = nullptr;
  Variable* v = nullptr;
  if (!m_global) {
    set = &m_machine->Variables();
    v = m_machine->Variables().Find(m_name);
  }
  if (!v) {
    set = &m_machine->GetRuntime().Globals();
    v = m_machine->GetRuntime().Globals().Find(m_name);
  }
  // Only a hit is cached, together with the set it came from, since locals and globals count
  // generations separately. A miss is searched again on the next Get, so a variable defined later
  // is found.
  if (v) {
    m_cache = v;
    m_cacheSet = set;
    m_cacheGen = set->Generation();
  }
  return v;
}

// --- EventParam ------------------------------------------------------------

bool EventParam::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  m_machine = scope.machine;
  if (j.is_null()) {
    m_set = false;
    return true;
  }
  if (!j.is_string()) {
    error = "expected an event name, got " + j.dump();
    return false;
  }
  const auto name = j.get<std::string>();
  // An empty name means unset, as null does, and is not interned.
  m_set = !name.empty();
  m_id = m_set ? InternEvent(name) : 0;
  return true;
}

// Asks the runtime on each call, so a global event added after binding counts too. Without a
// machine the answer is false.
bool EventParam::IsGlobal() const { return m_set && m_machine && m_machine->GetRuntime().IsGlobalEvent(m_id); }

void EventParam::Assign(Machine* machine, std::string_view name) {
  m_machine = machine;
  m_set = !name.empty();
  m_id = m_set ? InternEvent(name) : 0;
}

// --- EnumParam -------------------------------------------------------------

bool EnumParam::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  if (detail::IsVarRef(j)) {
    std::string name;
    bool global = false;
    // Parsed here instead of through VarRef::FromJson, because CheckRef can accept one kind or any
    // kind, but not the two allowed below.
    if (!VarRef::ParseRef(j, name, global)) {
      error = "expected {\"var\": \"name\"}, got " + j.dump();
      return false;
    }
    // An enum parameter reads int and enum variables alike.
    const VariableSet* sets[] = {global ? nullptr : scope.locals, scope.globals};
    if (scope.machine) {
      const Variable* v = nullptr;
      // Locals come first, and `!v` keeps a global from replacing a local of the same name.
      for (auto* s : sets)
        if (!v && s) v = s->Find(name);
      if (!v) {
        error = "unknown variable \"" + name + "\"";
        return false;
      }
      if (v->kind != VarKind::Int && v->kind != VarKind::Enum) {
        error = "variable \"" + name + "\" is " + std::string(KindName(v->kind)) + ", expected int or enum";
        return false;
      }
    }
    m_ref.Assign(scope.machine, name, global);
    return true;
  }
  // A number is stored as given, without being compared with the names.
  if (IsInt32(j)) {
    m_literal = j.get<int>();
    return true;
  }
  if (j.is_string()) {
    const auto text = j.get<std::string>();
    // The value is the name's position: with names a, b, c the text "b" gives 1. Text that matches
    // no name falls through to the error.
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      if (m_names[i] == text) {
        m_literal = static_cast<int>(i);
        return true;
      }
    }
  }
  error = "expected one of " + TypeName() + ", got " + j.dump();
  return false;
}

std::string EnumParam::TypeName() const {
  std::string s = "enum(";
  // The separator precedes each name but the first, so a and b give enum(a|b).
  for (std::size_t i = 0; i < m_names.size(); ++i) s += (i ? "|" : "") + m_names[i];
  return s + ")";
}

// A variable that is missing or holds neither an int nor an enum falls back to m_literal, where
// Param<T>::Get would give T{}.
int EnumParam::Get() const {
  if (!m_ref.IsSet()) return m_literal;
  if (Variable* v = m_ref.Get()) {
    if (auto* i = v->As<int>()) return *i;
    if (auto* e = v->As<EnumValue>()) return e->value;
  }
  return m_literal;
}

// --- VarList ---------------------------------------------------------------

bool VarList::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  // Binding again replaces the list instead of extending it, and null leaves it empty.
  m_refs.clear();
  if (j.is_null()) return true;
  if (!j.is_array()) {
    error = "expected a list of {\"var\": \"name\"}, got " + j.dump();
    return false;
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    // An unrestricted VarRef, so the list may mix variables of different kinds.
    VarRef ref;
    if (!ref.FromJson(j[i], scope, error)) {
      // The zero-based index is put in front: a bad second entry reads "item 1: ...".
      error = "item " + std::to_string(i) + ": " + error;
      return false;
    }
    m_refs.push_back(std::move(ref));
  }
  return true;
}

std::vector<VarValue> VarList::Values() const {
  std::vector<VarValue> out;
  out.reserve(m_refs.size());
  for (const auto& r : m_refs) {
    Variable* v = r.Get();
    // The placeholder keeps positions aligned: if the second of three references is unresolved,
    // the third value still comes third.
    out.push_back(v ? CopyValue(v->value) : VarValue(0));
  }
  return out;
}

// --- EventTarget -----------------------------------------------------------

bool EventTarget::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  if (j.is_string()) {
    const auto s = j.get<std::string>();
    if (s == "self")
      kind = Kind::Self;
    else if (s == "broadcast")
      kind = Kind::BroadcastAll;
    else if (s == "owner" || s == "object")
      kind = Kind::GameObject;
    else {
      error = "expected \"self\", \"broadcast\", \"object\" or a target object, got \"" + s + "\"";
      return false;
    }
    // "object" alone means the machine's own object, as in the object form.
    if (kind == Kind::GameObject) return object.FromJson(nlohmann::json{{"ref", "."}}, scope, error);
    return true;
  }
  if (!j.is_object()) {
    error = "expected an event target, got " + j.dump();
    return false;
  }
  // A missing "target" means "object". A value that is not a string is dumped to text, so 5
  // matches no name below and is reported as unknown event target "5".
  const std::string t = !j.contains("target")     ? std::string("object")
                        : j["target"].is_string() ? j["target"].get<std::string>()
                                                  : j["target"].dump();
  if (t == "self")
    kind = Kind::Self;
  else if (t == "broadcast")
    kind = Kind::BroadcastAll;
  else if (t == "object")
    kind = Kind::GameObject;
  else if (t == "machine")
    kind = Kind::GameObjectFsm;
  else {
    error = "unknown event target \"" + t + "\" (self, broadcast, object, machine)";
    return false;
  }
  // Fields may come in any order and are accepted whatever the target kind. A flag that is not a
  // boolean fails its type test and ends in the last branch, so {"children": 1} is an error.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& k = it.key();
    if (k == "target") continue;
    if (k == "object") {
      if (!object.FromJson(*it, scope, error)) return false;
    } else if (k == "machine") {
      if (!fsmName.FromJson(*it, scope, error)) return false;
    } else if (k == "children" && it->is_boolean()) {
      sendToChildren = it->get<bool>();
    } else if (k == "excludeSelf" && it->is_boolean()) {
      excludeSelf = it->get<bool>();
    } else {
      error = "unknown or mistyped event target field \"" + k + "\"";
      return false;
    }
  }
  // Without an object the target is the machine's own object. The result needs no test, because a
  // {"ref": text} form only stores the path and succeeds.
  if (!object.IsSet()) object.FromJson(nlohmann::json{{"ref", "."}}, scope, error);
  return true;
}

}  // namespace fsm
