// The screen actions the sign-in scene draws with, in a real scene with a
// real machine: a panel shown while its state is active, a field kept in a
// variable, a button press turned into an event, a label written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/data/scene_loader.h"
#include "engine/runtime/engine.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"
#include "game/game_types.h"

namespace ferrox::bots {
namespace {

constexpr const char* kScene = R"({"objects": [
  {"name": "Flow", "machines": [{"name": "M", "start": "Form",
    "variables": [{"name": "typed", "type": "string", "value": ""}, {"name": "n", "type": "int", "value": 7}],
    "states": [
      {"name": "Form", "actions": [
        {"type": "ActivateGameObject", "gameObject": {"ref": "Panel"}, "activate": true, "resetOnExit": true},
        {"type": "InputFieldToVariable", "gameObject": {"ref": "Panel/Field"}, "variable": {"var": "typed"}},
        {"type": "ButtonClickEvent", "gameObject": {"ref": "Panel/Ok"}, "sendEvent": "SUBMIT"},
        {"type": "SetLabelText", "gameObject": {"ref": "Panel/Label"}, "text": "n=", "number": {"var": "n"}}],
       "transitions": {"SUBMIT": "Done"}},
      {"name": "Done", "transitions": {"SUBMIT": "Twice"}},
      {"name": "Twice"}]}]},
  {"name": "Panel", "active": false, "children": [
    {"name": "Field", "components": [{"type": "InputField", "fields": {"text": "pre"}}]},
    {"name": "Ok", "components": [{"type": "Button"}]},
    {"name": "Label", "components": [{"type": "Text"}]}]}]})";

TEST(ScreenActions, PanelFieldButtonAndLabelFollowTheState) {
  game::RegisterGameTypes();
  engine::Engine eng;
  engine::data::SceneBuildResult built;
  eng.RegisterScene(
      "form", [&](engine::Scene& s) { built = engine::data::BuildScene(s, nlohmann::json::parse(kScene), "form"); });
  eng.LoadScene("form");
  for (const auto& e : built.errors) ADD_FAILURE() << e;
  eng.Step(1.0f / 60);

  engine::GameObject* panel = eng.scene().FindIncludingInactive("Panel");
  fsm::Machine& m = eng.scene().Find("Flow")->GetComponent<fsm::Fsm>()->machine();
  auto typed = [&] { return *m.Variables().Find("typed")->As<std::string>(); };
  ASSERT_EQ(m.ActiveStateName(), "Form");
  EXPECT_TRUE(panel->activeInHierarchy());
  EXPECT_EQ(typed(), "pre");  // the field's text on entry
  EXPECT_EQ(eng.scene().Find("Panel/Label")->GetComponent<engine::Text>()->text(), "n=7");

  auto* field = eng.scene().Find("Panel/Field")->GetComponent<engine::InputField>();
  field->Type("x");
  EXPECT_EQ(typed(), "prex");

  ASSERT_TRUE(engine::Pointer::Click(eng, "Panel/Ok"));
  eng.Step(1.0f / 60);
  EXPECT_EQ(m.ActiveStateName(), "Done");
  EXPECT_FALSE(panel->activeInHierarchy());  // reset on exit

  // Listeners went with the state: the field and the button no longer reach the machine.
  panel->SetActive(true);
  field->Type("y");
  EXPECT_EQ(typed(), "prex");
  ASSERT_TRUE(engine::Pointer::Click(eng, "Panel/Ok"));
  eng.Step(1.0f / 60);
  EXPECT_EQ(m.ActiveStateName(), "Done");
}

}  // namespace
}  // namespace ferrox::bots
