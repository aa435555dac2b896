#pragma once
// SetProperty: a machine action that sets a member of a component from a
// machine value. The target names an object, optionally a component type
// (else the first registered component of the object that has the member),
// the member, and one value (a literal or {"var": name} of any kind):
//   {"type": "SetProperty", "everyFrame": false, "targetProperty": {
//      "object": {"ref": "Lamp"}, "component": "Light", "property": "intensity",
//      "value": {"var": "brightness"}}}
// Members come from the component field registry the scene loader uses: a
// property (a registered setter) is looked up first, then a field. It sets
// once on entering and finishes, or every frame with `everyFrame`. Any failure
// is logged as "exception:" + the message and the machine goes on.
#include <string>

#include <nlohmann/json.hpp>

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::presentation {

/// The "machine property reference": object, component type, member, value.
class PropertyTarget : public fsm::ParamBase {
 public:
  bool FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "property"; }

  fsm::Param<fsm::GameObjectRef> object;
  std::string component;
  std::string property;
  /// The value now, in the registry's JSON form; throws when it cannot be read.
  nlohmann::json Value() const;

 private:
  fsm::VarRef var_;  // set when the value is a variable
  nlohmann::json literal_;
};

class SetProperty : public fsm::Action {
 public:
  PropertyTarget targetProperty;
  fsm::Param<bool> everyFrame{false};

  void Params(fsm::ParamList& p) override { p("targetProperty", targetProperty)("everyFrame", everyFrame); }
  void OnEnter() override;
  void OnUpdate() override;

  /// One attempt; throws std::exception with the reason on failure.
  void DoSetProperty();

 private:
  void SetLogged();
};

}  // namespace ferrox::presentation
