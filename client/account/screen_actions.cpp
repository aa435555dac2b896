/*
 * Implements small UI actions through state entry and exit hooks. Showing an object and writing a
 * label finish on entry, while the button and input-field actions do not call Finish and stay
 * subscribed until OnExit. Those two save a component handle and a listener token on entry, and
 * OnExit needs both to unsubscribe.
 */
#include "client/account/screen_actions.h"

#include "client/core/debug_tool.h"
#include "engine/scene/game_object.h"
#include "engine/ui/text.h"
#include "fsm/action_registry.h"
#include "fsm/machine.h"

namespace ferrox::account {

namespace {

// Null both when the parameter is unset and when its reference resolves to no object, so callers
// need one check.
engine::GameObject* Target(const fsm::Param<fsm::GameObjectRef>& p) { return p.IsSet() ? p.Get().Get() : nullptr; }

std::string MissingTarget(const fsm::Param<fsm::GameObjectRef>& p) { return p.IsSet() ? "" : "gameObject is not set"; }

}  // namespace

void ActivateGameObject::OnEnter() {
  // Kept so that OnExit acts on the object resolved at entry, even if the parameter refers to
  // another one by then.
  m_target = gameObject.Get();
  if (engine::GameObject* o = m_target.Get()) o->SetActive(activate.Get());
  Finish();
}

void ActivateGameObject::OnExit() {
  if (!resetOnExit.Get()) return;
  if (engine::GameObject* o = m_target.Get()) o->SetActive(!activate.Get());
}

std::string ActivateGameObject::ErrorCheck() { return MissingTarget(gameObject); }

void ButtonClickEvent::OnEnter() {
  engine::GameObject* o = Target(gameObject);
  engine::Button* b = o ? o->GetComponent<engine::Button>() : nullptr;
  if (!b) {
    DebugTool::Error(Location() + ": no button to listen to");
    return;
  }
  m_button = engine::ComponentHandle<engine::Button>(b);
  // The listener captures this, so it has to be removed in OnExit.
  m_token = b->onClick.AddListener([this] { Fire(sendEvent); });
}

void ButtonClickEvent::OnExit() {
  // After an OnEnter that found no button the handle is still empty and nothing is removed.
  // Clearing it below keeps an old token from being used on a later exit.
  if (engine::Button* b = m_button.Get()) b->onClick.RemoveListener(m_token);
  m_button = {};
}

std::string ButtonClickEvent::ErrorCheck() { return MissingTarget(gameObject); }

void InputFieldToVariable::OnEnter() {
  engine::GameObject* o = Target(gameObject);
  engine::InputField* f = o ? o->GetComponent<engine::InputField>() : nullptr;
  if (!f) {
    DebugTool::Error(Location() + ": no input field to read");
    return;
  }
  m_field = engine::ComponentHandle<engine::InputField>(f);
  // The listener reports later changes only, so the text already in the field is copied first.
  Store(f->text());
  m_token = f->onValueChanged.AddListener([this](const std::string& t) { Store(t); });
}

void InputFieldToVariable::OnExit() {
  if (engine::InputField* f = m_field.Get()) f->onValueChanged.RemoveListener(m_token);
  m_field = {};
}

void InputFieldToVariable::Store(const std::string& text) {
  if (fsm::Variable* v = variable.Get()) v->value = text;
}

std::string InputFieldToVariable::ErrorCheck() { return MissingTarget(gameObject); }

void SetLabelText::OnEnter() {
  engine::GameObject* o = Target(gameObject);
  if (engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr) {
    std::string s = text.Get();
    // IsSet separates a given 0 from no number: "Wins: " with 0 shows "Wins: 0", and without a
    // number just "Wins: ".
    if (number.IsSet()) s += std::to_string(number.Get());
    t->SetText(std::move(s));
  }
  Finish();
}

std::string SetLabelText::ErrorCheck() { return MissingTarget(gameObject); }

void RegisterScreenActions(fsm::ActionRegistry& r) {
  r.Register<ActivateGameObject>("ActivateGameObject", "UI",
                                 "Shows or hides an object, optionally until the state ends");
  r.Register<ButtonClickEvent>("ButtonClickEvent", "UI", "Sends an event when a button is clicked");
  r.Register<InputFieldToVariable>("InputFieldToVariable", "UI",
                                   "Keeps a string variable equal to an input field's text");
  r.Register<SetLabelText>("SetLabelText", "UI", "Writes a label, optionally followed by a number");
}

}  // namespace ferrox::account
