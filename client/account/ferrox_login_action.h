#pragma once
// Signs in with "loginusername" / "loginPassWord": checkEvent when the typed
// values fail the form rules (nothing sent), failureEvent when the server
// refuses, successEvent once the profile has arrived.

#include "fsm/action.h"
#include "engine/core/value.h"
#include "fsm/param.h"

namespace ferrox::account {

class FerroxLoginAction : public fsm::Action {
 public:
  fsm::EventParam successEvent;
  fsm::EventParam failureEvent;
  fsm::EventParam checkEvent;

  void Params(fsm::ParamList& p) override {
    p("successEvent", successEvent)("failureEvent", failureEvent)("checkEvent", checkEvent);
  }
  void OnEnter() override;
  void OnExit() override;

  void LoginCallback(const engine::ParamArr& args);
  void UpdatePlayerInfo(const engine::ParamArr& args);
};

}  // namespace ferrox::account
