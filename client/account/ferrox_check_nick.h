#pragma once
// Does the profile have a nickname? successEvent if so, failureEvent if not.

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::account {

class FerroxCheckNick : public fsm::Action {
 public:
  fsm::EventParam successEvent;
  fsm::EventParam failureEvent;

  void Params(fsm::ParamList& p) override { p("successEvent", successEvent)("failureEvent", failureEvent); }
  void OnEnter() override;
};

}  // namespace ferrox::account
