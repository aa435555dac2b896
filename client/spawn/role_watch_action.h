#pragma once
// FerroxRoleWatchAction: stays in its state while the watched role lives and
// fires `goneEvent` once it is gone (died, or removed). The match machine
// uses it to wait out a death before spawning again.

#include "fsm/action.h"
#include "fsm/object_ref.h"
#include "fsm/param.h"

namespace ferrox::spawn {

class FerroxRoleWatchAction : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> role;
  fsm::EventParam goneEvent;

  void Params(fsm::ParamList& p) override { p("role", role)("goneEvent", goneEvent); }
  void OnEnter() override { OnUpdate(); }
  void OnUpdate() override;
};

}  // namespace ferrox::spawn
