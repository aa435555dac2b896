/*
 * Keeps variables in a vector of owning pointers, which gives declaration order and stable
 * addresses, beside a name index of raw pointers that Add and Clear must update together.
 */
#include "fsm/variable.h"

namespace fsm {

Variable* VariableSet::Find(std::string_view name) {
  auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : it->second;
}

const Variable* VariableSet::Find(std::string_view name) const {
  auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : it->second;
}

Variable* VariableSet::Add(Variable v) {
  if (m_index.contains(v.name)) return nullptr;
  auto owned = std::make_unique<Variable>(std::move(v));
  Variable* raw = owned.get();
  m_vars.push_back(std::move(owned));
  m_index.emplace(raw->name, raw);
  return raw;
}

Variable& VariableSet::Set(Variable v) {
  // Assigning into the existing object keeps its address, so pointers to it stay valid. Past this
  // branch Add cannot return null, as the name is known to be free.
  if (Variable* existing = Find(v.name)) {
    *existing = std::move(v);
    return *existing;
  }
  return *Add(std::move(v));
}

void VariableSet::Clear() {
  m_index.clear();
  m_vars.clear();
  ++m_generation;
}

VariableSet VariableSet::Clone() const {
  VariableSet copy;
  for (const auto& v : m_vars) {
    Variable c = *v;
    c.value = CopyValue(v->value);
    copy.Add(std::move(c));
  }
  return copy;
}

}  // namespace fsm
