/*
 * Looks up variables and components for the social screens and turns whatever is missing into
 * null, 0, false or an empty string, so callers can go on without checking each step themselves.
 */
#include "client/social/scene_access.h"

#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "fsm/variable.h"

namespace ferrox::social {
namespace {

// Prefers a field on the object itself and falls back to the first one below it. Reading and
// writing both come through here, so they reach the same field.
engine::InputField* FieldOf(engine::GameObject& object) {
  if (auto* f = object.GetComponent<engine::InputField>()) return f;
  auto all = object.GetComponentsInChildren<engine::InputField>(true);
  return all.empty() ? nullptr : all.front();
}

}  // namespace

engine::GameObject* GlobalObject(const fsm::VariableSet& globals, std::string_view name, bool* exists) {
  const fsm::Variable* v = globals.Find(name);
  // Set before the kind is tested: a variable of another kind reports that it exists and still
  // returns null.
  if (exists) *exists = v != nullptr;
  if (!v) return nullptr;
  if (const auto* ref = v->As<fsm::GameObjectRef>()) return ref->Get();
  return nullptr;
}

int GlobalInt(const fsm::VariableSet& globals, std::string_view name) {
  const fsm::Variable* v = globals.Find(name);
  if (!v) return 0;
  if (const int* i = v->As<int>()) return *i;
  return 0;
}

bool SetChildText(engine::GameObject& root, std::string_view path, std::string text) {
  engine::GameObject* o = path.empty() ? &root : root.Find(path);
  if (!o) return false;
  auto* t = o->GetComponent<engine::Text>();
  if (!t) return false;
  t->SetText(std::move(text));
  return true;
}

// An empty result may mean an empty field or no field at all; SetInputText tells the two apart by
// its return value.
std::string InputText(engine::GameObject& object) {
  engine::InputField* f = FieldOf(object);
  return f ? f->text() : std::string();
}

bool SetInputText(engine::GameObject& object, std::string text) {
  engine::InputField* f = FieldOf(object);
  if (!f) return false;
  f->SetText(std::move(text));
  return true;
}

}  // namespace ferrox::social
