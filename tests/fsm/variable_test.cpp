/*
 * Follows variables from their JSON declaration to their use by actions. Declarations are parsed
 * into typed values, each machine takes its own copies from the shared definition, and actions
 * look names up in the machine before the runtime's globals. Entering a state runs its actions, so
 * arithmetic results can be read right after Make, while waiting needs Update calls. Tests also
 * write a variable's value directly to steer a machine that is already running.
 */
#include "fsm/variable.h"

#include "fsm_fixture.h"

namespace fsm::test {
namespace {

TEST_F(FsmTest, ParametersReReadTheirVariableAtEachUse) {
  // Wait reads its time from a variable every frame: lowering it mid-way ends the wait.
  Machine& m = Make(R"({"variables": [{"name": "t", "type": "float", "value": 10}], "states": [
    {"name": "A", "actions": [{"type": "Wait", "time": {"var": "t"}}], "transitions": {"FINISHED": "B"}},
    {"name": "B"}]})");
  m.Update(1.0f);
  EXPECT_EQ(m.ActiveStateName(), "A");
  // One second has passed, so the next update reaches 2 s and exceeds the new limit of 1.5. A time
  // stored on entering the state would hold the machine in "A" until 10 s.
  m.Variables().Find("t")->value = 1.5f;
  m.Update(1.0f);
  EXPECT_EQ(m.ActiveStateName(), "B");
}

TEST_F(FsmTest, LocalsShadowGlobalsUnlessTheReferenceSaysGlobal) {
  // The same name exists twice with different values, so each result shows which one was changed:
  // the local goes from 1 to 2, the global from 100 to 110.
  runtime.Globals().Add({"n", VarKind::Int, VarKind::Int, false, 100});
  Machine& m = Make(R"({"variables": [{"name": "n", "type": "int", "value": 1}], "states": [
    {"name": "A", "actions": [{"type": "IntAdd", "intVariable": {"var": "n"}, "add": 1},
                              {"type": "IntAdd", "intVariable": {"var": "n", "global": true}, "add": 10}]}]})");
  EXPECT_EQ(*m.Variables().Find("n")->As<int>(), 2);
  EXPECT_EQ(*runtime.Globals().Find("n")->As<int>(), 110);
}

TEST_F(FsmTest, GlobalsAreSharedByEveryMachine) {
  runtime.Globals().Add({"score", VarKind::Int, VarKind::Int, false, 0});
  // The machine declares no "score" of its own, so the plain name falls through to the global. Two
  // machines adding 5 to 0 give 10.
  const char* adder =
      R"({"states": [{"name": "A", "actions": [{"type": "IntAdd", "intVariable": {"var": "score"}, "add": 5}]}]})";
  Make(adder);
  Make(adder);
  EXPECT_EQ(*runtime.Globals().Find("score")->As<int>(), 10);
}

TEST_F(FsmTest, ComparisonsReadVariablesAndPickTheirEvent) {
  struct Case {
    int value;
    const char* state;
  } cases[] = {{1, "Less"}, {3, "Equal"}, {7, "Greater"}};
  // The values lie below, at and above the constant 3, one for each event.
  for (const auto& c : cases) {
    Machine& m = Make(R"({"variables": [{"name": "v", "type": "int"}], "states": [
      {"name": "Idle", "transitions": {"GO": "Test"}},
      {"name": "Test", "actions": [{"type": "IntCompare", "integer1": {"var": "v"}, "integer2": 3,
        "equal": "EQ", "lessThan": "LT", "greaterThan": "GT"}],
       "transitions": {"EQ": "Equal", "LT": "Less", "GT": "Greater"}},
      {"name": "Equal"}, {"name": "Less"}, {"name": "Greater"}]})");
    // The comparison runs on entering "Test", so the value must be set while the machine still
    // waits in "Idle".
    m.Variables().Find("v")->value = c.value;
    m.SendEvent("GO");
    EXPECT_EQ(m.ActiveStateName(), c.state) << c.value;
  }
}

TEST_F(FsmTest, EveryVariableKindReadsItsJsonForm) {
  // Entries without a value show the defaults: the identity rotation for a quaternion, none for
  // the object kinds. A color given three numbers gets an alpha of 1.
  struct Case {
    const char* decl;
    const char* text;
  } cases[] = {
      {R"({"name": "v", "type": "bool", "value": true})", "true"},
      {R"({"name": "v", "type": "int", "value": -3})", "-3"},
      {R"({"name": "v", "type": "float", "value": 2.5})", "2.5"},
      {R"({"name": "v", "type": "string", "value": "玩家"})", "玩家"},
      {R"({"name": "v", "type": "vector2", "value": [1, 2]})", "(1, 2)"},
      {R"({"name": "v", "type": "vector3", "value": [1, 2, 3]})", "(1, 2, 3)"},
      {R"({"name": "v", "type": "quaternion"})", "(0, 0, 0, 1)"},
      {R"({"name": "v", "type": "rect", "value": {"x": 1, "y": 2, "width": 3, "height": 4}})", "(x:1, y:2, w:3, h:4)"},
      {R"({"name": "v", "type": "color", "value": [1, 0, 0]})", "RGBA(1, 0, 0, 1)"},
      {R"({"name": "v", "type": "gameobject"})", "none"},
      {R"({"name": "v", "type": "object"})", "none"},
      {R"({"name": "v", "type": "enum", "value": 2})", "2"},
      {R"({"name": "v", "type": "array", "element": "string", "value": ["a", "b"]})", "[a, b]"},
  };
  for (const auto& c : cases) {
    Variable v;
    std::string error;
    ASSERT_TRUE(VariableFromJson(nlohmann::json::parse(c.decl), v, error)) << c.decl << ": " << error;
    EXPECT_EQ(ToText(v.value), c.text) << c.decl;
    // The type held must match the declared kind, which the text alone cannot show: an int 2 and
    // an enum 2 both print "2".
    EXPECT_EQ(KindOf(v.value), v.kind) << c.decl;
  }
}

TEST_F(FsmTest, SyncFlagAndOrderAreKept) {
  // "b" is declared before "a", so a container sorted by name would fail the order check. Leaving
  // out "sync" reads as false.
  auto r = Load(R"({"variables": [{"name": "b", "type": "int", "sync": true}, {"name": "a", "type": "bool"}],
                    "states": [{"name": "S"}]})");
  ASSERT_TRUE(r.definition);
  const auto& all = r.definition->variables.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->name, "b");
  EXPECT_TRUE(all[0]->networkSync);
  EXPECT_FALSE(all[1]->networkSync);
}

TEST_F(FsmTest, EachMachineGetsItsOwnCopyOfArrays) {
  auto def = Load(R"({"variables": [{"name": "ids", "type": "array", "element": "int", "value": [1]}],
                      "states": [{"name": "S"}]})")
                 .definition;
  ASSERT_TRUE(def);
  Machine a(def, runtime), b(def, runtime);
  // Array items sit behind a shared_ptr, so copying just the pointer would let this push show up
  // in b as well. The constructor has to copy the array itself; Build and Start are not needed for
  // that.
  std::get<std::shared_ptr<ArrayValue>>(a.Variables().Find("ids")->value)->items.push_back(2);
  EXPECT_EQ(ToText(a.Variables().Find("ids")->value), "[1, 2]");
  EXPECT_EQ(ToText(b.Variables().Find("ids")->value), "[1]");
}

}  // namespace
}  // namespace fsm::test
