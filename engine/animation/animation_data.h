#pragma once
// Scene data of the animation layer (include only where scenes are read).
//  - A clip: {"name": "fire", "length": 0.5, "loop": false}, or the name of a
//    clip declared so earlier in the data ("fire"): both give the same clip.
//  - A controller: {"name", "parameters": [{"name", "type": "float"|"int"|
//    "bool"|"trigger", "default"}], "states": [{"name", "length" | "clip",
//    "speed", "loop", "behaviours": [{"type", "fields"}]}], "defaultState",
//    "transitions": [{"from": state | "any", "to", "conditions": [{"parameter",
//    "mode": "if"|"ifNot"|"greater"|"less"|"equals"|"notEqual", "threshold"}],
//    "exitTime"}]}.
// Clip fields of components convert by themselves (.Field works on an
// AnimationClipPtr or a vector of them).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/animation/animator_controller.h"

namespace engine::data {

class ComponentRegistry;
void RegisterAnimationComponents(ComponentRegistry& registry);

AnimationClipPtr ReadAnimationClip(const nlohmann::json& j);
AnimatorControllerPtr ReadAnimatorController(const nlohmann::json& j);

/// Types of behaviours that scene data may attach to animator states.
class StateBehaviourRegistry {
 public:
  using Setter = std::function<void(StateMachineBehaviour&, const nlohmann::json&)>;
  static StateBehaviourRegistry& Instance();

  template <class T>
  StateBehaviourRegistry& Register(std::string name) {
    current_ = &types_[name];
    current_->create = [] { return std::make_unique<T>(); };
    current_->fields.clear();
    return *this;
  }
  /// A field of the type registered last.
  template <class T, class F>
  StateBehaviourRegistry& Field(std::string name, F T::*member) {
    current_->fields.emplace_back(std::move(name), [member](StateMachineBehaviour& b, const nlohmann::json& j) {
      static_cast<T&>(b).*member = j.template get<F>();
    });
    return *this;
  }
  /// Builds one from {"type", "fields"}; throws nlohmann::json::exception on bad data.
  std::unique_ptr<StateMachineBehaviour> Create(const nlohmann::json& data) const;

 private:
  struct Type {
    std::function<std::unique_ptr<StateMachineBehaviour>()> create;
    std::vector<std::pair<std::string, Setter>> fields;
  };
  std::map<std::string, Type, std::less<>> types_;
  Type* current_ = nullptr;
};

}  // namespace engine::data

namespace nlohmann {
template <>
struct adl_serializer<engine::AnimationClipPtr> {
  static void to_json(json& j, const engine::AnimationClipPtr& c);
  static void from_json(const json& j, engine::AnimationClipPtr& c) { c = engine::data::ReadAnimationClip(j); }
};
template <>
struct adl_serializer<engine::AnimatorControllerPtr> {
  static void to_json(json& j, const engine::AnimatorControllerPtr& c);
  static void from_json(const json& j, engine::AnimatorControllerPtr& c) {
    c = engine::data::ReadAnimatorController(j);
  }
};
}  // namespace nlohmann
