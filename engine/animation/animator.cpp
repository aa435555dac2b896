/*
 * Runs a state graph driven by named parameters. Setters go through Writable, which checks the
 * name and type, and LateUpdate then calls Evaluate to advance the current state, pick a
 * transition and run the hooks. States are indices into the controller's list, and behaviours_ is
 * parallel to that list, so the two must be replaced together. A current_ of -1 means that no
 * state has been entered yet. Hooks run in the middle of an evaluation and may call back into the
 * animator, so the order of steps matters.
 */
#include "engine/animation/animator.h"

#include <cmath>
#include <exception>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"

namespace engine {

namespace {

const char* ParamTypeName(AnimatorParameterType t) {
  switch (t) {
    case AnimatorParameterType::Float:
      return "float";
    case AnimatorParameterType::Int:
      return "int";
    case AnimatorParameterType::Bool:
      return "bool";
    case AnimatorParameterType::Trigger:
      return "trigger";
  }
  return "?";
}

// A critically damped spring towards `target` (the closed-form approximation
// of its exponential decay), never overshooting.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  // The floor keeps the division below finite. For current 0, target 10, velocity 0, smoothTime 2
  // and dt 0.5: omega is 1, x is 0.5, decay is about 0.606, and the result is about 0.91 with a
  // velocity of about 3.03.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  // Catches a crossing from either side: rising, the result is above the target; falling, it is
  // not above it. Falling from 10 to 0 with a result of -0.1, both tests are false, so the value
  // snaps to 0.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = 0;
  }
  return out;
}

}  // namespace

// The copy keeps the parameter values but not the position in the graph, so it enters the default
// state at its own first evaluation. Behaviours are cloned from the source animator, with whatever
// state they hold by then.
Animator::Animator(const Animator& o)
    : Cloneable(o), speed(o.speed), controller_(o.controller_), params_(o.params_), current_(-1), state_time_(0) {
  behaviours_.resize(o.behaviours_.size());
  for (std::size_t s = 0; s < o.behaviours_.size(); ++s)
    for (const auto& b : o.behaviours_[s]) behaviours_[s].push_back(b->Clone());
}

// Drops the old state without running its exit hooks, and discards all parameter values, including
// those set before there was a controller.
void Animator::SetController(AnimatorControllerPtr controller) {
  controller_ = std::move(controller);
  params_.clear();
  behaviours_.clear();
  current_ = -1;
  state_time_ = 0;
  if (!controller_) return;
  for (const auto& p : controller_->parameters)
    params_.push_back(Param{p.name, p.type, p.defaultFloat, p.defaultInt, p.defaultBool});
  behaviours_.resize(controller_->states.size());
  for (std::size_t s = 0; s < controller_->states.size(); ++s)
    for (const auto& b : controller_->states[s].behaviours) behaviours_[s].push_back(b->Clone());
}

// Pointers into params_ become stale when a parameter is added, so use the result at once.
Animator::Param* Animator::FindParam(std::string_view name) const {
  for (Param& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

// Gives the setters a parameter they may write, or null after a warning. Without a controller the
// first set fixes the type: after SetBool("run", true), SetFloat("run", 1) is refused.
Animator::Param* Animator::Writable(std::string_view name, AnimatorParameterType type) {
  Param* p = FindParam(name);
  const std::string where = attached() ? " on \"" + gameObject().name() + "\"" : std::string();
  if (!p) {
    if (!controller_) {
      params_.push_back(Param{std::string(name), type});
      return &params_.back();
    }
    LogWarning("Animator" + where + ": no parameter \"" + std::string(name) + "\" in controller \"" +
               controller_->name + "\"");
    return nullptr;
  }
  if (p->type != type) {
    LogWarning("Animator" + where + ": parameter \"" + std::string(name) + "\" is a " + ParamTypeName(p->type) +
               ", not a " + ParamTypeName(type));
    return nullptr;
  }
  return p;
}

void Animator::SetBool(std::string_view name, bool value) {
  if (Param* p = Writable(name, AnimatorParameterType::Bool)) p->b = value;
}
void Animator::SetFloat(std::string_view name, float value) {
  if (Param* p = Writable(name, AnimatorParameterType::Float)) {
    p->f = value;
    // Otherwise a later damped call would start with speed left over from an earlier one.
    p->velocity = 0;
  }
}
void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
  Param* p = Writable(name, AnimatorParameterType::Float);
  if (!p) return;
  // With no damping time the value jumps straight to the target. With damping but no elapsed time,
  // as in a paused frame, it stays where it is.
  if (dampTime <= 0 || deltaTime <= 0) {
    if (dampTime <= 0) p->f = value;
    return;
  }
  p->f = SmoothDamp(p->f, value, p->velocity, dampTime, deltaTime);
}
void Animator::SetInteger(std::string_view name, int value) {
  if (Param* p = Writable(name, AnimatorParameterType::Int)) p->i = value;
}
// The trigger stays set across frames until a transition that tests it fires or ResetTrigger
// clears it.
void Animator::SetTrigger(std::string_view name) {
  if (Param* p = Writable(name, AnimatorParameterType::Trigger)) p->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = Writable(name, AnimatorParameterType::Trigger)) p->b = false;
}
bool Animator::GetBool(std::string_view name) const {
  const Param* p = FindParam(name);
  return p && p->b;
}
float Animator::GetFloat(std::string_view name) const {
  const Param* p = FindParam(name);
  return p ? p->f : 0;
}
int Animator::GetInteger(std::string_view name) const {
  const Param* p = FindParam(name);
  return p ? p->i : 0;
}

// Compares every type as a float, with true as 1 and false as 0, so Equals with threshold 1 also
// works on a bool. A missing parameter fails in all modes, IfNot included.
bool Animator::Holds(const AnimatorCondition& c) const {
  const Param* p = FindParam(c.parameter);
  if (!p) return false;
  float v = 0;
  switch (p->type) {
    case AnimatorParameterType::Float:
      v = p->f;
      break;
    case AnimatorParameterType::Int:
      v = static_cast<float>(p->i);
      break;
    case AnimatorParameterType::Bool:
    case AnimatorParameterType::Trigger:
      v = p->b ? 1.0f : 0.0f;
      break;
  }
  switch (c.mode) {
    case AnimatorConditionMode::If:
      return v != 0;
    case AnimatorConditionMode::IfNot:
      return v == 0;
    case AnimatorConditionMode::Greater:
      return v > c.threshold;
    case AnimatorConditionMode::Less:
      return v < c.threshold;
    case AnimatorConditionMode::Equals:
      return v == c.threshold;
    case AnimatorConditionMode::NotEqual:
      return v != c.threshold;
  }
  return false;
}

AnimatorStateInfo Animator::Info(int state) const {
  AnimatorStateInfo info;
  if (!controller_ || state < 0) return info;
  const AnimatorStateDef& s = controller_->states[static_cast<std::size_t>(state)];
  info.name = s.name;
  info.length = s.motion ? s.motion->length : s.length;
  info.loop = s.motion ? s.motion->wrapMode == WrapMode::Loop : s.loop;
  info.speed = s.speed;
  // Not wrapped for loops: 3 seconds into a state of length 2 gives 1.5. The time is that of the
  // current state, whichever state is asked about.
  info.normalizedTime = info.length > 0 ? state_time_ / info.length : 0;
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int) const { return Info(current_); }

// All hooks of one run get the same snapshot of the state. A std::exception from one is logged and
// the remaining hooks still run.
template <class Hook>
void Animator::RunHooks(int state, Hook hook) {
  if (state < 0) return;
  const AnimatorStateInfo info = Info(state);
  for (auto& b : behaviours_[static_cast<std::size_t>(state)]) {
    try {
      hook(*b, info);
    } catch (const std::exception& e) {
      LogError("Exception in a behaviour of animator state \"" + info.name + "\": " + e.what());
    }
  }
}

// The state and time are set before the hooks run, so a hook that queries the animator sees the
// new state.
void Animator::Enter(int state, double time) {
  current_ = state;
  state_time_ = time;
  RunHooks(state, [this](StateMachineBehaviour& b, const AnimatorStateInfo& i) { b.OnStateEnter(*this, i); });
}

void Animator::ExitCurrent() {
  RunHooks(current_, [this](StateMachineBehaviour& b, const AnimatorStateInfo& i) { b.OnStateExit(*this, i); });
}

bool Animator::Play(std::string_view state, float normalizedTime) {
  const int to = controller_ ? controller_->FindState(state) : -1;
  if (to < 0) {
    LogWarning("Animator: no state named \"" + std::string(state) + "\"");
    return false;
  }
  ExitCurrent();
  const AnimatorStateInfo info = Info(to);
  // Converts the fraction to seconds: 0.5 in a state of length 2 starts at 1 second. Playing the
  // current state again restarts it, with both exit and enter hooks.
  Enter(to, normalizedTime * info.length);
  return true;
}

void Animator::Evaluate(float dt) {
  if (!controller_ || controller_->states.empty()) return;
  // The extra reference also keeps `fire` valid and lets the check after the exit hooks detect a
  // replacement.
  const AnimatorControllerPtr keep = controller_;  // a hook may replace the graph
  if (current_ < 0) {
    const int first = controller_->defaultState;
    Enter(first >= 0 && first < static_cast<int>(controller_->states.size()) ? first : 0, 0);
  }
  // A dt of 0.5 at animator speed 2 and state speed 0.5 adds 0.5 seconds. The first evaluation
  // advances too, right after entering.
  state_time_ += static_cast<double>(dt) * speed * controller_->states[static_cast<std::size_t>(current_)].speed;

  const AnimatorTransition* fire = nullptr;
  for (int pass = 0; pass < 2 && !fire; ++pass) {
    const int from = pass == 0 ? AnimatorTransition::kAnyState : current_;
    for (const AnimatorTransition& t : controller_->transitions) {
      // An any-state transition into the current state is skipped, or it would restart that state
      // on each evaluation while its conditions hold. A state's own transition to itself is
      // allowed.
      if (t.from != from || (pass == 0 && t.to == current_)) continue;
      if (t.hasExitTime && Info(current_).normalizedTime < t.exitTime) continue;
      // With no conditions this stays true, so such a transition fires at once or as soon as its
      // exit time is reached.
      bool ok = true;
      for (const auto& c : t.conditions) ok = ok && Holds(c);
      if (ok) {
        fire = &t;
        break;
      }
    }
  }
  if (fire) {
    const int to = fire->to;
    // Only the triggers of the transition that fires are used up; others stay pending. Clearing
    // them before the hooks keeps a trigger that a hook sets again.
    for (const auto& c : fire->conditions)
      if (Param* p = FindParam(c.parameter); p && p->type == AnimatorParameterType::Trigger) p->b = false;
    ExitCurrent();
    // An exit hook replaced the controller, so `to` is an index into the old graph and must not be
    // used.
    if (controller_ != keep) return;
    Enter(to, 0);
  }
  // After a transition this is the new state, which gets its enter and update hooks in the same
  // evaluation.
  RunHooks(current_, [this](StateMachineBehaviour& b, const AnimatorStateInfo& i) { b.OnStateUpdate(*this, i); });
}

void Animator::LateUpdate() { Evaluate(engine().time().deltaTime); }

}  // namespace engine
