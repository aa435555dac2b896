/*
 * Writes a machine value into a component member by name. FromJson splits the reference into an
 * object, member names and either a variable or a literal. Value turns that into JSON on each
 * attempt, and DoSetProperty finds the component that has the member and hands the JSON to the
 * registry's setter. Failures travel as exceptions up to SetLogged, which turns them into log
 * lines.
 */
#include "client/presentation/set_property.h"

#include <exception>
#include <stdexcept>
#include <variant>

#include "client/core/debug_tool.h"
#include "engine/data/component_registry.h"
#include "engine/scene/game_object.h"
#include "fsm/machine.h"

namespace ferrox::presentation {

namespace {

// A null object becomes JSON null, so an empty reference is still passed on as a value.
nlohmann::json RefJson(const engine::GameObject* o) {
  return o ? nlohmann::json{{"ref", o->Path()}} : nlohmann::json(nullptr);
}

// Object kinds go by path so the registry resolves them like scene data does.
nlohmann::json ToRegistryJson(const fsm::VarValue& v) {
  if (const auto* g = std::get_if<fsm::GameObjectRef>(&v)) return RefJson(g->Get());
  if (const auto* c = std::get_if<fsm::ObjectRef>(&v)) {
    const engine::Component* comp = c->Get();
    // A component goes by the path of its game object; its own type is not part of the JSON.
    return RefJson(comp ? &comp->gameObject() : nullptr);
  }
  if (const auto* e = std::get_if<fsm::EnumValue>(&v)) return e->value;
  return fsm::ValueToJson(v);
}

}  // namespace

bool PropertyTarget::FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) {
  // "component" is optional, so it is not among the required keys although the message lists it.
  if (!j.is_object() || !j.contains("object") || !j.contains("property") || !j.contains("value")) {
    error = "expected {\"object\", \"component\", \"property\", \"value\"}, got " + j.dump();
    return false;
  }
  if (!object.FromJson(j["object"], scope, error)) {
    error = "object: " + error;
    return false;
  }
  if (!j["property"].is_string() || (j.contains("component") && !j["component"].is_string())) {
    error = "\"property\" and \"component\" are texts";
    return false;
  }
  property = j["property"].get<std::string>();
  component = j.value("component", std::string());
  const auto& value = j["value"];
  std::string name;
  bool global = false;
  // Only an object that parses as a variable reference goes to var_; other objects stay literals.
  if (value.is_object() && fsm::VarRef::ParseRef(value, name, global)) return var_.FromJson(value, scope, error);
  literal_ = value;
  return true;
}

// A variable is read again on each call, so with everyFrame the member follows its changes.
nlohmann::json PropertyTarget::Value() const {
  if (!var_.IsSet()) return literal_;
  const fsm::Variable* v = var_.Get();
  if (!v) throw std::runtime_error("no variable \"" + var_.Name() + "\"");
  return ToRegistryJson(v->value);
}

void SetProperty::DoSetProperty() {
  engine::GameObject* target = targetProperty.object.Get().Get();
  if (!target) throw std::runtime_error("SetProperty: the target object is missing");
  const auto& registry = engine::data::ComponentRegistry::Instance();
  const std::string& member = targetProperty.property;
  // Properties first, then fields, over the object's components in order.
  engine::Component* comp = nullptr;
  const engine::data::ComponentTypeBase* type = nullptr;
  // The kind is the outer loop, so a property on the second component wins over a field of the
  // same name on the first.
  for (auto want : {engine::data::MemberKind::Property, engine::data::MemberKind::Field}) {
    for (const auto& c : target->components()) {
      const auto* t = registry.TypeOf(*c);
      if (!t || (!targetProperty.component.empty() && t->name() != targetProperty.component)) continue;
      if (t->KindOf(member) == want) {
        comp = c.get();
        type = t;
        break;
      }
    }
    // The break above leaves only the component loop; this one keeps the field pass from replacing
    // a property already found.
    if (comp) break;
  }
  if (!comp) {
    const std::string on = targetProperty.component.empty() ? "any component" : targetProperty.component;
    throw std::runtime_error("no property or field \"" + member + "\" on " + on + " of \"" + target->Path() + "\"");
  }
  std::string error;
  if (!type->SetField(*comp, member, targetProperty.Value(), error)) throw std::runtime_error(error);
}

void SetProperty::SetLogged() {
  try {
    DoSetProperty();
  } catch (const std::exception& e) { DebugTool::Log(std::string("exception:") + e.what()); }
}

void SetProperty::OnEnter() {
  SetLogged();
  // SetLogged swallows the exception, so a failed attempt finishes the action too.
  if (!everyFrame.Get()) Finish();
}

void SetProperty::OnUpdate() { SetLogged(); }

}  // namespace ferrox::presentation
