#pragma once
// Asks the account server for the current client version and fires
// sucessEvent when it matches mainVersion (and subVersion when the server
// checks sub versions), failureEvent otherwise.

#include "fsm/action.h"
#include "engine/core/value.h"
#include "fsm/param.h"

namespace ferrox::account {

class GameVersionAction : public fsm::Action {
 public:
  fsm::Param<int> mainVersion{0};
  fsm::Param<int> subVersion{0};
  fsm::EventParam sucessEvent;
  fsm::EventParam failureEvent;

  void Params(fsm::ParamList& p) override {
    p("mainVersion", mainVersion)("subVersion", subVersion)("sucessEvent", sucessEvent)("failureEvent", failureEvent);
  }
  void OnEnter() override;
  void OnExit() override;

  void OnGameVersionCallBack(const engine::ParamArr& args);
};

}  // namespace ferrox::account
