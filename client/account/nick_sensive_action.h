#pragma once
// Screens the content of a text element: when it contains sensitive words the
// element shows "hahaha" instead. Fires no events and never finishes.

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::account {

class NickSensiveAction : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> TextObj;

  void Params(fsm::ParamList& p) override { p("TextObj", TextObj); }
  void OnEnter() override;
};

}  // namespace ferrox::account
