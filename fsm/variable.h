#pragma once
// Named, typed machine variables: each machine's locals and the project's globals.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsm/value.h"

namespace fsm {

struct Variable {
  std::string name;
  VarKind kind = VarKind::Int;
  VarKind elementKind = VarKind::Int;  ///< element kind of an Array variable
  bool networkSync = false;            ///< streamed to other players by the room bridge
  VarValue value = 0;

  template <class T>
  T* As() {
    return std::get_if<T>(&value);
  }
  template <class T>
  const T* As() const {
    return std::get_if<T>(&value);
  }
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/// Variables in declaration order with lookup by name. Addresses are stable
/// for the life of the set (variables are never removed one by one).
class VariableSet {
 public:
  VariableSet() = default;
  VariableSet(VariableSet&&) = default;
  VariableSet& operator=(VariableSet&&) = default;

  Variable* Find(std::string_view name);
  const Variable* Find(std::string_view name) const;
  /// Adds a variable; returns nullptr when one of that name exists already.
  Variable* Add(Variable v);
  /// Adds or replaces the value and flags of a variable of that name.
  Variable& Set(Variable v);
  const std::vector<std::unique_ptr<Variable>>& All() const { return m_vars; }
  std::size_t Size() const { return m_vars.size(); }
  /// Removes everything; references cached by parameters notice through Generation().
  void Clear();
  std::uint32_t Generation() const { return m_generation; }
  /// Deep copy (arrays are not shared).
  VariableSet Clone() const;

 private:
  std::vector<std::unique_ptr<Variable>> m_vars;
  std::unordered_map<std::string, Variable*, StringHash, std::equal_to<>> m_index;
  std::uint32_t m_generation = 1;
};

}  // namespace fsm
