#pragma once
// Animator: parameters (bool, float, int, trigger) and a small state graph
// (AnimatorController). Behaviours set parameters during Update; the animator
// evaluates once per frame in LateUpdate, after them:
//   1. on the first evaluation the default state is entered (enter hooks);
//   2. the current state's time advances by frame time * speed * state speed;
//   3. at most one transition fires: any-state transitions first, then the
//      current state's, in their order; the old state's exit hooks run, then
//      the new state's enter hooks (its time starts at 0);
//   4. the current state's update hooks run.
// Without a controller the parameters still work (created on first set), so
// code can drive and read an animator that has no graph. With a controller,
// an unknown parameter or the wrong kind is a warning and changes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animator_controller.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class Animator : public Cloneable<Animator, Behaviour> {
 public:
  Animator() = default;
  Animator(const Animator& o);

  float speed = 1;

  /// Replaces the graph: parameters take the controller's defaults, the
  /// default state is entered at the next evaluation.
  void SetController(AnimatorControllerPtr controller);
  const AnimatorControllerPtr& controller() const { return controller_; }

  void SetBool(std::string_view name, bool value);
  void SetFloat(std::string_view name, float value);
  /// Damped: moves the parameter towards `value` as a critically damped spring
  /// with smoothing time `dampTime`, by one step of `deltaTime` seconds.
  void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
  void SetInteger(std::string_view name, int value);
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool GetBool(std::string_view name) const;  // also a trigger's pending state
  float GetFloat(std::string_view name) const;
  int GetInteger(std::string_view name) const;
  bool HasParameter(std::string_view name) const { return FindParam(name) != nullptr; }

  /// The current state (empty name before the first evaluation or without a graph).
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer = 0) const;
  /// Switches to a state at once (exit and enter hooks run now); false when unknown.
  bool Play(std::string_view state, float normalizedTime = 0);
  /// The first behaviour of type T on the named state (this animator's copy).
  template <class T>
  T* GetBehaviour(std::string_view state) const {
    const int i = controller_ ? controller_->FindState(state) : -1;
    if (i < 0) return nullptr;
    for (const auto& b : behaviours_[static_cast<std::size_t>(i)])
      if (auto* t = dynamic_cast<T*>(b.get())) return t;
    return nullptr;
  }

  /// One evaluation of `dt` seconds (LateUpdate calls it with the frame time).
  void Evaluate(float dt);
  void LateUpdate() override;

 private:
  struct Param {
    std::string name;
    AnimatorParameterType type;
    float f = 0;
    int i = 0;
    bool b = false;
    float velocity = 0;  // of damped floats
  };
  Param* FindParam(std::string_view name) const;
  Param* Writable(std::string_view name, AnimatorParameterType type);
  bool Holds(const AnimatorCondition& c) const;
  void Enter(int state, double time);
  void ExitCurrent();
  AnimatorStateInfo Info(int state) const;
  template <class Hook>
  void RunHooks(int state, Hook hook);

  AnimatorControllerPtr controller_;
  mutable std::vector<Param> params_;
  std::vector<std::vector<std::unique_ptr<StateMachineBehaviour>>> behaviours_;
  int current_ = -1;
  double state_time_ = 0;
};

}  // namespace engine
