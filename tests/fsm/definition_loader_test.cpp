/*
 * Checks what the loader hands back for small machine descriptions: errors without a definition, a
 * definition with warnings, or a plain definition. The tests pass JSON text to the fixture's Load,
 * which parses it and calls LoadDefinition with scene "test", object "Obj" and the fixture's
 * registry and runtime, so those two names appear in the expected locations. Registry and runtime
 * are created anew for each test, so a global added in one is not there in the next. No machine is
 * built or started here.
 */
#include "fsm/definition_loader.h"

#include "fsm_fixture.h"

namespace fsm::test {
namespace {

TEST_F(FsmTest, LoadErrorsNameTheirLocation) {
  // The global g is a string so that a case can bind it where an int is expected. It also shows
  // the lookup order: once a machine declares its own int g, the plain name means that one, and
  // the text parameter complains about int, not string.
  runtime.Globals().Add({"g", VarKind::String, VarKind::Int, false, std::string()});
  // The error is only a piece of the message, so a case can leave out the parts of the location it
  // is not about. Actions are counted from 1: the misspelt tme sits in the second Wait and is
  // reported as action 2.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "Nope"}]}]})",
       R"(scene "test", object "Obj", machine "M", state "S", action 1 "Nope": unknown action type "Nope")"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "Wait"}, {"type": "Wait", "tme": 1}]}]})",
       R"(machine "M", state "S", action 2 "Wait": unknown parameter "tme")"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "Wait", "time": "soon"}]}]})",
       R"(action 1 "Wait": parameter "time": expected float, got "soon")"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "IntAdd", "intVariable": {"var": "x"}}]}]})",
       R"(action 1 "IntAdd": parameter "intVariable": unknown variable "x")"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "IntAdd", "intVariable": {"var": "g"}}]}]})",
       R"(parameter "intVariable": variable "g" is string, expected int)"},
      {R"({"name": "M", "variables": [{"name": "g", "type": "int"}],
           "states": [{"name": "S", "actions": [{"type": "DebugLog", "text": {"var": "g"}}]}]})",
       R"(parameter "text": variable "g" is int, expected string)"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "DebugLog", "text": {"var": "h", "global": true}}]}]})",
       R"(unknown global variable "h")"},
      {R"({"name": "M", "states": [{"name": "S", "transitions": {"GO": "T"}}]})",
       R"(machine "M", state "S": transition "GO" leads to unknown state "T")"},
      {R"({"name": "M", "start": "X", "states": [{"name": "S"}]})", R"(start state "X" is not a state)"},
      {R"({"name": "M", "states": []})", R"(machine "M": a machine needs a non-empty list "states")"},
      {R"({"name": "M", "states": [{"name": "S"}, {"name": "S"}]})", R"(state "S": state declared twice)"},
      {R"({"name": "M", "variables": [{"name": "v", "type": "vector9"}], "states": [{"name": "S"}]})",
       R"(variable "v": unknown type "vector9")"},
      {R"({"name": "M", "variables": [{"name": "v", "type": "int", "value": 1.5}], "states": [{"name": "S"}]})",
       R"(variable "v": expected int, got 1.5)"},
      {R"({"name": "M", "variables": [{"name": "v", "type": "int", "value": 3000000000}], "states": [{"name": "S"}]})",
       R"(variable "v": expected int, got 3000000000)"},  // would wrap to a negative number
      {R"({"name": "M", "variables": [{"name": "v", "type": "int"}],
           "states": [{"name": "S", "actions": [{"type": "IntAdd", "intVariable": {"var": "v"}, "add": -4294967297}]}]})",
       R"(parameter "add": expected int, got -4294967297)"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "DebugLog", "text": {"var": "g", "global": "yes"}}]}]})",
       R"(parameter "text": expected {"var": "name"}, got)"},
      {R"({"name": "M", "globalTransitions": {"R": "Q"}, "states": [{"name": "S"}]})",
       R"(global transition "R" leads to unknown state "Q")"},
      {R"({"name": "M", "stats": [], "states": [{"name": "S"}]})", R"(machine "M": unknown field "stats")"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": 0.1}]}]})",
       R"(machine "M", state "S", action 1: an action needs a "type" naming its action type)"},
      {R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "SendEvent", "sendEvent": "E", "eventTarget": "nobody"}]}]})",
       R"(parameter "eventTarget": expected "self", "broadcast")"},
  };
  for (const auto& c : cases) {
    auto r = Load(c.json);
    EXPECT_FALSE(r.definition) << c.json;
    // Ends the test when no error came back, because front() on an empty vector is undefined.
    ASSERT_FALSE(r.errors.empty()) << c.json;
    // Compares the first error alone; the next test covers how many are returned.
    EXPECT_NE(r.errors.front().find(c.error), std::string::npos)
        << "got: " << r.errors.front() << "\nwant: " << c.error;
  }
}

TEST_F(FsmTest, EveryErrorOfAMachineIsReportedAtOnce) {
  auto r = Load(R"({"name": "M", "states": [{"name": "S", "actions": [
    {"type": "Wait", "time": "x"}, {"type": "Nope"}, {"type": "Wait", "bad": 1}]}]})");
  EXPECT_EQ(r.errors.size(), 1u);  // unknown types are reported before parameters are bound
  // With Nope gone, the bad value in action 1 does not hide the unknown parameter in action 2, so
  // both are returned.
  r = Load(
      R"({"name": "M", "states": [{"name": "S", "actions": [{"type": "Wait", "time": "x"}, {"type": "Wait", "bad": 1}]}]})");
  EXPECT_EQ(r.errors.size(), 2u);
}

TEST_F(FsmTest, DesignTimeChecksAreReturnedWithTheirLocation) {
  auto r = Load(R"({"name": "M", "states": [{"name": "S", "actions": [
    {"type": "IntCompare", "integer1": 1, "integer2": 2}, {"type": "SendEvent", "sendEvent": "X"}]}]})");
  // Unlike an error, a warning does not withhold the definition. IntCompare has two numbers but no
  // event to fire, while SendEvent without an eventTarget adds no warning, so one is expected.
  ASSERT_TRUE(r.definition);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(
      r.warnings[0],
      R"(scene "test", object "Obj", machine "M", state "S", action 1 "IntCompare": no event set: the action has no effect)");
}

// Load passes true as the last argument of json::parse, which makes the parser skip both comment
// styles; without it the parse would throw before the loader ran. The machine also has no name,
// which the loader accepts.
TEST_F(FsmTest, CommentsAreAllowedInMachineJson) {
  auto r = Load(R"({
    // the start-up flow
    "states": [{"name": "S" /* only one */}]})");
  EXPECT_TRUE(r.definition);
}

TEST_F(FsmTest, RegistryDescribesParametersWithCategoryAndTooltip) {
  const ActionInfo* info = registry.Find("Wait");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->category, "Time");
  EXPECT_FALSE(info->tooltip.empty());
  auto params = ActionRegistry::Describe(*info);
  // Must hold before params is indexed below. The checks that follow pin the order too: the time
  // comes first, the event second.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "time");
  EXPECT_EQ(params[0].type, "float");
  EXPECT_EQ(params[1].type, "event");
}

}  // namespace
}  // namespace fsm::test
