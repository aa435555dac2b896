#pragma once
// The small screen actions the sign-in scene draws with: show a panel while
// a state is active, turn a button press into an event, keep a variable in
// step with an input field, write a label.

#include <string>

#include "engine/core/handle.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "fsm/action.h"
#include "fsm/param.h"

namespace fsm {
class ActionRegistry;
}

namespace ferrox::account {

/// Sets the object active (or inactive); with resetOnExit the opposite is
/// applied when the state is left.
class ActivateGameObject : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> gameObject;
  fsm::Param<bool> activate{true};
  fsm::Param<bool> resetOnExit{false};
  void Params(fsm::ParamList& p) override {
    p("gameObject", gameObject)("activate", activate)("resetOnExit", resetOnExit);
  }
  void OnEnter() override;
  void OnExit() override;
  std::string ErrorCheck() override;

 private:
  fsm::GameObjectRef m_target;
};

/// Fires `sendEvent` each time the button on `gameObject` is clicked while the state is active.
class ButtonClickEvent : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> gameObject;
  fsm::EventParam sendEvent;
  void Params(fsm::ParamList& p) override { p("gameObject", gameObject)("sendEvent", sendEvent); }
  void OnEnter() override;
  void OnExit() override;
  std::string ErrorCheck() override;

 private:
  engine::ComponentHandle<engine::Button> m_button;
  engine::UIEvent<>::Token m_token = 0;
};

/// Writes the field's text into a string variable on entry and on every change.
class InputFieldToVariable : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> gameObject;
  fsm::VarRef variable{fsm::VarKind::String};
  void Params(fsm::ParamList& p) override { p("gameObject", gameObject)("variable", variable); }
  void OnEnter() override;
  void OnExit() override;
  std::string ErrorCheck() override;

 private:
  void Store(const std::string& text);
  engine::ComponentHandle<engine::InputField> m_field;
  engine::UIEvent<const std::string&>::Token m_token = 0;
};

/// Sets the label's text to `text`, followed by `number` in decimal when given.
class SetLabelText : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> gameObject;
  fsm::Param<std::string> text{std::string()};
  fsm::Param<int> number;
  void Params(fsm::ParamList& p) override { p("gameObject", gameObject)("text", text)("number", number); }
  void OnEnter() override;
  std::string ErrorCheck() override;
};

void RegisterScreenActions(fsm::ActionRegistry& registry);

}  // namespace ferrox::account
