#pragma once
// LogVariablesAction — writes "label: name=value, ..." of the listed variables
// to the machines' log, so that a scene can show what arrived.

#include <string>

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::session {

class LogVariablesAction : public fsm::Action {
 public:
  fsm::Param<std::string> label;
  fsm::VarList variables;

  void Params(fsm::ParamList& p) override { p("label", label)("variables", variables); }
  void OnEnter() override;
};

}  // namespace ferrox::session
