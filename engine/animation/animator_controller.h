#pragma once
// AnimatorController: the definition of an Animator's graph, loaded from scene
// data and shared by every animator that uses it (immutable once built).
//   parameters   name, type, default
//   states       name, length (or a clip's), speed, loop, behaviours
//   transitions  from a state (or any state) to a state, when every condition
//                holds and, with an exit time, once the normalized time of the
//                state reached it. Triggers are consumed by the transition
//                that uses them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/animation/state_machine_behaviour.h"

namespace engine {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
  std::string parameter;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
};

struct AnimatorTransition {
  static constexpr int kAnyState = -1;
  int from = kAnyState;
  int to = 0;
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;  // normalized time of the source state
};

struct AnimatorStateDef {
  std::string name;
  AnimationClipPtr motion;  // optional; gives length and loop when set
  float length = 1;
  float speed = 1;
  bool loop = false;
  /// Prototypes: each animator gets its own copies.
  std::vector<std::shared_ptr<const StateMachineBehaviour>> behaviours;
};

struct AnimatorController {
  std::string name;
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorStateDef> states;
  std::vector<AnimatorTransition> transitions;
  int defaultState = 0;

  int FindState(std::string_view state) const {
    for (std::size_t i = 0; i < states.size(); ++i)
      if (states[i].name == state) return static_cast<int>(i);
    return -1;
  }
  const AnimatorParameter* FindParameter(std::string_view p) const {
    for (const auto& q : parameters)
      if (q.name == p) return &q;
    return nullptr;
  }
};

using AnimatorControllerPtr = std::shared_ptr<const AnimatorController>;

}  // namespace engine
