/*
 * An action that logs its label and listed variables as one line.
 */
#include "client/session/log_variables_action.h"

#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::session {

void LogVariablesAction::OnEnter() {
  std::string line = machine().Label() + ": " + label.Get();
  // Blank before the first entry, comma after: "got hp=3, ammo=(missing)".
  const char* sep = " ";
  for (const fsm::VarRef& r : variables.Refs()) {
    const fsm::Variable* v = r.Get();
    line += sep + r.Name() + "=" + (v ? fsm::ToText(v->value) : std::string("(missing)"));
    sep = ", ";
  }
  GetRuntime().Log(fsm::LogLevel::Info, line);
  Finish();
}

}  // namespace ferrox::session
