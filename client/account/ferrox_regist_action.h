#pragma once
// Registers a new account from "username" / "password": checkEvent when the
// typed values fail the form rules (nothing sent), failureEvent when the
// server refuses (2, 3 or 4), successEvent once the profile has arrived.

#include "fsm/action.h"
#include "engine/core/value.h"
#include "fsm/param.h"

namespace ferrox::account {

class FerroxRegistAction : public fsm::Action {
 public:
  fsm::EventParam successEvent;
  fsm::EventParam failureEvent;
  fsm::EventParam checkEvent;

  void Params(fsm::ParamList& p) override {
    p("successEvent", successEvent)("failureEvent", failureEvent)("checkEvent", checkEvent);
  }
  void OnEnter() override;
  void OnExit() override;

  void RegistCallback(const engine::ParamArr& args);
  void UpdatePlayerInfo(const engine::ParamArr& args);
};

}  // namespace ferrox::account
