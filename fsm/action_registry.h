#pragma once
// Maps the action type names used in scene JSON to action classes, with the
// category and tooltip the editor and `ferrox actions` show.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsm/action.h"
#include "fsm/variable.h"

namespace fsm {

struct ActionInfo {
  std::string type;
  std::string category;
  std::string tooltip;
  std::function<std::unique_ptr<Action>()> create;
};

struct ParamInfo {
  std::string name;
  std::string type;
};

class ActionRegistry {
 public:
  /// The process-wide registry scenes are loaded against.
  static ActionRegistry& Instance();

  template <class A>
  void Register(std::string type, std::string category = "", std::string tooltip = "") {
    Register(ActionInfo{std::move(type), std::move(category), std::move(tooltip),
                        [] { return std::unique_ptr<Action>(std::make_unique<A>()); }});
  }
  /// Registering a type name again replaces the earlier entry.
  void Register(ActionInfo info);
  const ActionInfo* Find(std::string_view type) const;
  /// Every type, sorted by category then type name.
  std::vector<const ActionInfo*> List() const;
  /// The parameters of a type, in declaration order.
  static std::vector<ParamInfo> Describe(const ActionInfo& info);

 private:
  std::unordered_map<std::string, std::unique_ptr<ActionInfo>, StringHash, std::equal_to<>> m_types;
};

}  // namespace fsm
