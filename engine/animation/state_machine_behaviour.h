#pragma once
// StateMachineBehaviour: code attached to a state of an animator's graph; it
// hears the state being entered, updated (each frame it is current) and left.
// An Animator holds its own copy of each (made with Clone) per state.
#include <memory>
#include <string>

namespace engine {

class Animator;

struct AnimatorStateInfo {
  std::string name;
  double normalizedTime = 0;  // state time over its length (grows past 1; loops wrap in the fraction)
  float length = 0;
  float speed = 1;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class StateMachineBehaviour {
 public:
  virtual ~StateMachineBehaviour() = default;
  virtual std::unique_ptr<StateMachineBehaviour> Clone() const = 0;
  virtual void OnStateEnter(Animator&, const AnimatorStateInfo&) {}
  virtual void OnStateUpdate(Animator&, const AnimatorStateInfo&) {}
  virtual void OnStateExit(Animator&, const AnimatorStateInfo&) {}
};

/// Clone() through Derived's copy constructor.
template <class Derived>
class StateBehaviourCloneable : public StateMachineBehaviour {
 public:
  std::unique_ptr<StateMachineBehaviour> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

}  // namespace engine
