/*
 * Keeps the table from action type names to their factories and descriptions. Find and List hand
 * out pointers to entries the registry owns; they stay valid because entries are not removed and
 * registering a name again overwrites the entry in place.
 */
#include "fsm/action_registry.h"

#include <algorithm>

namespace fsm {

ActionRegistry& ActionRegistry::Instance() {
  static ActionRegistry registry;
  return registry;
}

void ActionRegistry::Register(ActionInfo info) {
  // Copied, because info is moved from below.
  auto key = info.type;
  auto it = m_types.find(key);
  if (it != m_types.end()) {
    *it->second = std::move(info);  // keep the address: definitions point at it
    return;
  }
  m_types.emplace(std::move(key), std::make_unique<ActionInfo>(std::move(info)));
}

const ActionInfo* ActionRegistry::Find(std::string_view type) const {
  auto it = m_types.find(type);
  return it == m_types.end() ? nullptr : it->second.get();
}

std::vector<const ActionInfo*> ActionRegistry::List() const {
  std::vector<const ActionInfo*> out;
  for (const auto& [_, info] : m_types) out.push_back(info.get());
  // The hash map has no useful order, so sorting makes the listing repeatable.
  std::sort(out.begin(), out.end(), [](const ActionInfo* a, const ActionInfo* b) {
    return std::tie(a->category, a->type) < std::tie(b->category, b->type);
  });
  return out;
}

std::vector<ParamInfo> ActionRegistry::Describe(const ActionInfo& info) {
  std::vector<ParamInfo> out;
  // Creates a temporary action to learn its parameters, which are read while it is still alive.
  auto action = info.create();
  ParamList list;
  action->Params(list);
  for (const auto& [name, p] : list.Items()) out.push_back({name, p->TypeName()});
  return out;
}

}  // namespace fsm
