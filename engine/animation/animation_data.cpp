/*
 * Turns JSON scene data into clips, controllers and state behaviours, and registers how the two
 * animation components load and save. Clips go through one shared table, so a later string can
 * refer to an earlier declaration. A controller is read in a fixed order, parameters, then states,
 * then transitions, because transitions are checked against the first two and store states as
 * indices. Bad data is reported by throwing, so a half-read controller is never returned.
 */
#include "engine/animation/animation_data.h"

#include <algorithm>

#include "engine/animation/animation.h"
#include "engine/animation/animator.h"
#include "engine/data/component_registry.h"
#include "engine/data/named_assets.h"

namespace engine::data {

namespace {

// Returns a reference into `j`, so the result must not outlive it. A value that is not an object
// is reported in the same way as a missing key.
const nlohmann::json& Member(const nlohmann::json& j, const char* key, const char* what) {
  if (!j.is_object() || !j.contains(key))
    ThrowFieldError(j, std::string(what) + " needs \"" + key + "\", got " + j.dump());
  return j[key];
}

// The table is created on the first call and then shared by all readers in the process. Its
// comparison looks at length and wrap mode; the name is left out because it is the key.
NamedAssets<AnimationClip>& Clips() {
  static NamedAssets<AnimationClip> clips("animation clip", [](const AnimationClip& a, const AnimationClip& b) {
    return a.length == b.length && a.wrapMode == b.wrapMode;
  });
  return clips;
}

// Spelling and case must match exactly, and a value that is not a string already throws in get().
AnimatorParameterType ParamType(const nlohmann::json& j) {
  const std::string t = j.get<std::string>();
  if (t == "float") return AnimatorParameterType::Float;
  if (t == "int") return AnimatorParameterType::Int;
  if (t == "bool") return AnimatorParameterType::Bool;
  if (t == "trigger") return AnimatorParameterType::Trigger;
  ThrowFieldError(j, "parameter type must be float, int, bool or trigger, got " + j.dump());
}

AnimatorConditionMode Mode(const nlohmann::json& j) {
  static const std::pair<const char*, AnimatorConditionMode> kModes[] = {
      {"if", AnimatorConditionMode::If},           {"ifNot", AnimatorConditionMode::IfNot},
      {"greater", AnimatorConditionMode::Greater}, {"less", AnimatorConditionMode::Less},
      {"equals", AnimatorConditionMode::Equals},   {"notEqual", AnimatorConditionMode::NotEqual}};
  const std::string m = j.get<std::string>();
  for (const auto& [name, mode] : kModes)
    if (m == name) return mode;
  ThrowFieldError(j, "condition mode must be if, ifNot, greater, less, equals or notEqual, got " + j.dump());
}

// Searches the states read so far, so it can be called only once the controller's state list is
// complete.
int StateIndex(const AnimatorController& c, const nlohmann::json& j) {
  const int i = c.FindState(j.get<std::string>());
  if (i < 0) ThrowFieldError(j, "no state named " + j.dump());
  return i;
}

}  // namespace

// Accepts three forms: null gives a null pointer, a string looks up a declared clip, and an object
// declares one. A name must therefore be declared before the data that refers to it is read.
AnimationClipPtr ReadAnimationClip(const nlohmann::json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_string()) return Clips().Lookup(j);
  const std::string name = Member(j, "name", "an animation clip").get<std::string>();
  const float length = Member(j, "length", "an animation clip").get<float>();
  // Written as a negation so that NaN is rejected along with negative lengths; zero is allowed.
  if (!(length >= 0)) ThrowFieldError(j, "an animation clip's length must be >= 0");
  const bool loop = j.value("loop", false);
  return Clips().Declare(name, AnimationClip::Make(name, length, loop ? WrapMode::Loop : WrapMode::Once));
}

AnimatorControllerPtr ReadAnimatorController(const nlohmann::json& j) {
  if (j.is_null()) return nullptr;
  if (!j.is_object()) ThrowFieldError(j, "an animator controller is an object, got " + j.dump());
  auto c = std::make_shared<AnimatorController>();
  c->name = j.value("name", std::string());
  for (const auto& p : j.value("parameters", nlohmann::json::array())) {
    AnimatorParameter q;
    q.name = Member(p, "name", "a parameter").get<std::string>();
    q.type = ParamType(Member(p, "type", "a parameter"));
    // Without a default the parameter keeps the initial value of its type. A default given for a
    // trigger is ignored, since a trigger starts unset.
    if (p.contains("default")) {
      const auto& d = p["default"];
      if (q.type == AnimatorParameterType::Float) q.defaultFloat = d.get<float>();
      if (q.type == AnimatorParameterType::Int) q.defaultInt = d.get<int>();
      if (q.type == AnimatorParameterType::Bool) q.defaultBool = d.get<bool>();
    }
    c->parameters.push_back(std::move(q));
  }
  for (const auto& s : Member(j, "states", "an animator controller")) {
    AnimatorStateDef d;
    d.name = Member(s, "name", "a state").get<std::string>();
    if (s.contains("clip")) {
      d.motion = ReadAnimationClip(s["clip"]);
      if (d.motion) {
        d.length = d.motion->length;
        d.loop = d.motion->wrapMode == WrapMode::Loop;
      }
    }
    // The state's own fields win, and the clip's values are the fallback: with a clip of length
    // 0.5 and no "length" field, d.length stays 0.5.
    d.length = s.value("length", d.length);
    d.loop = s.value("loop", d.loop);
    d.speed = s.value("speed", 1.0f);
    // These objects serve as prototypes: Animator::SetController clones them, so animators sharing
    // this controller do not share behaviour state.
    for (const auto& b : s.value("behaviours", nlohmann::json::array()))
      d.behaviours.push_back(StateBehaviourRegistry::Instance().Create(b));
    c->states.push_back(std::move(d));
  }
  // Guarantees that index 0 exists, which Animator::Evaluate falls back to when the default index
  // is out of range.
  if (c->states.empty()) ThrowFieldError(j, "an animator controller needs at least one state");
  if (j.contains("defaultState")) c->defaultState = StateIndex(*c, j["defaultState"]);
  for (const auto& t : j.value("transitions", nlohmann::json::array())) {
    AnimatorTransition tr;
    const auto& from = Member(t, "from", "a transition");
    // "any" is tested before state names, so a state with that name cannot be chosen as a source
    // here.
    tr.from = from == "any" ? AnimatorTransition::kAnyState : StateIndex(*c, from);
    tr.to = StateIndex(*c, Member(t, "to", "a transition"));
    for (const auto& cond : t.value("conditions", nlohmann::json::array())) {
      AnimatorCondition k;
      k.parameter = Member(cond, "parameter", "a condition").get<std::string>();
      // Checked at load because Animator::Holds treats an unknown parameter as a failed condition,
      // so the transition would silently never fire.
      if (!c->FindParameter(k.parameter)) ThrowFieldError(cond, "no parameter named \"" + k.parameter + "\"");
      k.mode = Mode(Member(cond, "mode", "a condition"));
      k.threshold = cond.value("threshold", 0.0f);
      tr.conditions.push_back(std::move(k));
    }
    // The presence of the key turns the exit time on, so an explicit 0 still counts as having one.
    // The value is a fraction of the state's length: 0.5 means halfway through.
    if (t.contains("exitTime")) {
      tr.hasExitTime = true;
      tr.exitTime = t["exitTime"].get<float>();
    }
    // File order is kept because it decides which transition wins when several could fire.
    c->transitions.push_back(std::move(tr));
  }
  return c;
}

StateBehaviourRegistry& StateBehaviourRegistry::Instance() {
  static StateBehaviourRegistry registry;
  return registry;
}

// Types and their fields must be registered before data naming them is read. If a field is unknown
// or has the wrong type, the exception discards the partly filled object.
std::unique_ptr<StateMachineBehaviour> StateBehaviourRegistry::Create(const nlohmann::json& data) const {
  const std::string type = Member(data, "type", "a state behaviour").get<std::string>();
  auto it = types_.find(type);
  if (it == types_.end()) ThrowFieldError(data, "unknown state behaviour type \"" + type + "\"");
  auto b = it->second.create();
  const nlohmann::json fields = data.value("fields", nlohmann::json::object());
  for (auto f = fields.begin(); f != fields.end(); ++f) {
    // Takes the first setter with this name, so registering a field twice leaves the second one
    // unused.
    auto setter = std::find_if(it->second.fields.begin(), it->second.fields.end(),
                               [&](const auto& p) { return p.first == f.key(); });
    if (setter == it->second.fields.end()) ThrowFieldError(data, "unknown field \"" + f.key() + "\" of " + type);
    setter->second(*b, *f);
  }
  return b;
}

void RegisterAnimationComponents(ComponentRegistry& r) {
  r.Register<Animation>("Animation")
      .Custom(
          "clip", [](Animation& a, const nlohmann::json& j, LoadContext&) { a.SetDefaultClip(ReadAnimationClip(j)); },
          [](const Animation& a) { return nlohmann::json(a.clip); })
      .Custom("clips",
              [](Animation& a, const nlohmann::json& j, LoadContext&) {
                if (!j.is_array()) ThrowFieldError(j, "expected an array of clips, got " + j.dump());
                // A null entry reads as a null pointer, which AddClip skips. Clips are added to
                // those already there, and one with a known name replaces the earlier one.
                for (const auto& c : j) a.AddClip(ReadAnimationClip(c));
              })
      .Field("playAutomatically", &Animation::playAutomatically);
  r.Register<Animator>("Animator")
      .Custom(
          "controller",
          [](Animator& a, const nlohmann::json& j, LoadContext&) { a.SetController(ReadAnimatorController(j)); },
          [](const Animator& a) { return nlohmann::json(a.controller()); })
      .Field("speed", &Animator::speed);
}

}  // namespace engine::data

namespace nlohmann {
// Writes the full object form, which ReadAnimationClip accepts again; a null clip becomes JSON
// null.
void adl_serializer<engine::AnimationClipPtr>::to_json(json& j, const engine::AnimationClipPtr& c) {
  if (!c) {
    j = nullptr;
    return;
  }
  j = {{"name", c->name}, {"length", c->length}, {"loop", c->wrapMode == engine::WrapMode::Loop}};
}
// Writes the name alone; parameters, states and transitions are not part of the output.
void adl_serializer<engine::AnimatorControllerPtr>::to_json(json& j, const engine::AnimatorControllerPtr& c) {
  j = c ? json{{"name", c->name}} : json(nullptr);
}
}  // namespace nlohmann
