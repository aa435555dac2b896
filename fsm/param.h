#pragma once
// Action parameters as the scene JSON gives them: a literal value, or a
// reference to a machine variable ({"var": "name"}, optionally
// "global": true). A reference is re-read every time the action uses it.
//
// An action lists its parameters once in Action::Params; the same list binds
// them from JSON, reports wrongly typed values and describes the action for
// `ferrox actions`.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "fsm/event.h"
#include "fsm/value.h"
#include "fsm/variable.h"

namespace fsm {

class Machine;

/// What a parameter may refer to while it is bound. `machine` is null when an
/// action is only described; then no reference is checked.
struct BindScope {
  Machine* machine = nullptr;
  const VariableSet* locals = nullptr;
  const VariableSet* globals = nullptr;
};

class ParamBase {
 public:
  virtual ~ParamBase() = default;
  /// Reads the JSON form; on failure returns false with a reason in `error`.
  virtual bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) = 0;
  /// Kind shown by `ferrox actions` ("int", "event", "var"...).
  virtual std::string TypeName() const = 0;
};

/// A reference to a variable by name, resolved against the owning machine's
/// locals first (unless global) and then the globals.
class VarRef : public ParamBase {
 public:
  VarRef() = default;
  /// Only variables of `kind` are accepted when bound.
  explicit VarRef(VarKind kind) : m_kind(kind), m_restricted(true) {}

  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override;

  bool IsSet() const { return !m_name.empty(); }
  const std::string& Name() const { return m_name; }
  bool IsGlobal() const { return m_global; }
  /// The variable now, or null when unset or (for a global) not defined.
  Variable* Get() const {
    if (m_cache && m_cacheSet->Generation() == m_cacheGen) return m_cache;  // every frame: keep it inline
    return Lookup();
  }

  /// Binds by hand (tests, code-built machines).
  void Assign(Machine* machine, std::string name, bool global = false);

  /// Parses {"var": "name", "global": bool}; shared with Param<T>.
  static bool ParseRef(const nlohmann::json& j, std::string& name, bool& global);
  /// Checks that `name` exists in scope with `kind` (any kind when !restricted).
  static bool CheckRef(const BindScope& scope, const std::string& name, bool global, bool restricted, VarKind kind,
                       std::string& error);

 private:
  Variable* Lookup() const;
  Machine* m_machine = nullptr;
  std::string m_name;
  bool m_global = false;
  VarKind m_kind = VarKind::Int;
  bool m_restricted = false;
  mutable Variable* m_cache = nullptr;
  mutable const VariableSet* m_cacheSet = nullptr;
  mutable std::uint32_t m_cacheGen = 0;
};

template <class T>
struct KindFor;
template <>
struct KindFor<bool> {
  static constexpr VarKind kind = VarKind::Bool;
};
template <>
struct KindFor<int> {
  static constexpr VarKind kind = VarKind::Int;
};
template <>
struct KindFor<float> {
  static constexpr VarKind kind = VarKind::Float;
};
template <>
struct KindFor<std::string> {
  static constexpr VarKind kind = VarKind::String;
};
template <>
struct KindFor<glm::vec2> {
  static constexpr VarKind kind = VarKind::Vector2;
};
template <>
struct KindFor<glm::vec3> {
  static constexpr VarKind kind = VarKind::Vector3;
};
template <>
struct KindFor<glm::quat> {
  static constexpr VarKind kind = VarKind::Quaternion;
};
template <>
struct KindFor<Rect> {
  static constexpr VarKind kind = VarKind::Rect;
};
template <>
struct KindFor<Color> {
  static constexpr VarKind kind = VarKind::Color;
};
template <>
struct KindFor<GameObjectRef> {
  static constexpr VarKind kind = VarKind::GameObject;
};
template <>
struct KindFor<ObjectRef> {
  static constexpr VarKind kind = VarKind::Object;
};

/// Resolves an object path written in a parameter ({"ref": "A/B"}, "." for the
/// machine's own object, "./Child" below it). Set by the engine side (fsm.cpp).
using PathResolver = GameObjectRef (*)(const Machine& machine, std::string_view path);
void SetPathResolver(PathResolver resolver);
GameObjectRef ResolvePath(const Machine& machine, std::string_view path);

/// A literal or a variable of kind KindFor<T>.
template <class T>
class Param : public ParamBase {
 public:
  Param() = default;
  Param(T literal) : m_literal(std::move(literal)), m_set(true) {}  // NOLINT: literal defaults read naturally

  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return std::string(KindName(KindFor<T>::kind)); }

  /// False when the scene neither gave a literal nor a variable and there is no default.
  bool IsSet() const { return m_set || m_ref.IsSet(); }
  bool IsVariable() const { return m_ref.IsSet(); }
  const VarRef& Ref() const { return m_ref; }

  /// The current value: the variable's value now, or the literal.
  T Get() const {
    if (m_ref.IsSet()) {
      if (Variable* v = m_ref.Get())
        if (const T* t = v->template As<T>()) return *t;
      return T{};
    }
    if constexpr (std::is_same_v<T, GameObjectRef>) {
      if (!m_path.empty() && m_machine) return ResolvePath(*m_machine, m_path);
    }
    return m_literal;
  }
  /// Writes the variable; a literal parameter just takes the new value.
  void Set(const T& value) {
    if (m_ref.IsSet()) {
      if (Variable* v = m_ref.Get()) v->value = value;
      return;
    }
    m_literal = value;
    m_set = true;
  }
  /// Binds by hand to a variable (tests, code-built machines).
  void AssignVar(Machine* machine, std::string name, bool global = false) {
    m_machine = machine;
    m_ref.Assign(machine, std::move(name), global);
  }

 private:
  T m_literal{};
  bool m_set = false;
  VarRef m_ref{KindFor<T>::kind};
  Machine* m_machine = nullptr;
  std::string m_path;  // GameObjectRef only
};

/// A machine event named in the scene (a string), or unset (null / absent).
class EventParam : public ParamBase {
 public:
  EventParam() = default;
  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "event"; }

  bool IsSet() const { return m_set; }
  EventId Id() const { return m_id; }
  const std::string& Name() const { return EventName(m_id); }
  /// Whether the event is one of the project's global events.
  bool IsGlobal() const;
  void Assign(Machine* machine, std::string_view name);

 private:
  Machine* m_machine = nullptr;
  EventId m_id = 0;
  bool m_set = false;
};

/// An integer chosen from named values: the JSON gives a number, one of the
/// names (case-sensitive) or an int/enum variable.
class EnumParam : public ParamBase {
 public:
  explicit EnumParam(std::vector<std::string> names, int literal = 0) : m_names(std::move(names)), m_literal(literal) {}
  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override;
  int Get() const;
  const std::vector<std::string>& Names() const { return m_names; }

 private:
  std::vector<std::string> m_names;
  int m_literal;
  VarRef m_ref;
};

/// An ordered list of variable references (payloads of network events).
class VarList : public ParamBase {
 public:
  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "var[]"; }
  const std::vector<VarRef>& Refs() const { return m_refs; }
  std::size_t Size() const { return m_refs.size(); }
  /// The current values, in order; unresolved references give an int 0.
  std::vector<VarValue> Values() const;

 private:
  std::vector<VarRef> m_refs;
};

/// Where an event goes. JSON: "self" | "broadcast" |
/// {"target": "object"|"machine", "object": {"ref": ...}, "machine": "name",
///  "children": bool, "excludeSelf": bool}.
class EventTarget : public ParamBase {
 public:
  enum class Kind { Self, GameObject, GameObjectFsm, BroadcastAll };
  bool FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "target"; }

  Kind kind = Kind::BroadcastAll;
  Param<GameObjectRef> object;  ///< GameObject / GameObjectFsm; unset means the owner
  Param<std::string> fsmName;   ///< GameObjectFsm
  bool sendToChildren = false;
  bool excludeSelf = false;
};

/// The named parameters of one action, in declaration order.
class ParamList {
 public:
  ParamList& operator()(std::string name, ParamBase& p) {
    m_items.emplace_back(std::move(name), &p);
    return *this;
  }
  const std::vector<std::pair<std::string, ParamBase*>>& Items() const { return m_items; }

 private:
  std::vector<std::pair<std::string, ParamBase*>> m_items;
};

namespace detail {
bool LiteralFromJson(const nlohmann::json& j, VarKind kind, VarValue& out, std::string& error);
bool IsVarRef(const nlohmann::json& j);
bool IsPathRef(const nlohmann::json& j, std::string& path);
}  // namespace detail

template <class T>
bool Param<T>::FromJson(const nlohmann::json& j, const BindScope& scope, std::string& error) {
  m_machine = scope.machine;
  if (detail::IsVarRef(j)) return m_ref.FromJson(j, scope, error);
  if constexpr (std::is_same_v<T, GameObjectRef>) {
    if (detail::IsPathRef(j, m_path)) {
      m_set = true;
      return true;
    }
  }
  VarValue v;
  if (!detail::LiteralFromJson(j, KindFor<T>::kind, v, error)) return false;
  m_literal = std::get<T>(v);
  m_set = true;
  return true;
}

}  // namespace fsm
