#pragma once
// Fills the friend list panel with one row per friend; tapping a row makes
// that friend the one the player deals with and fires ShowFriendMailEvent.

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::social {

class ShowFriendListAction : public fsm::Action {
 public:
  fsm::EventParam ShowFriendMailEvent;

  void Params(fsm::ParamList& p) override { p("ShowFriendMailEvent", ShowFriendMailEvent); }
  void OnEnter() override;
};

}  // namespace ferrox::social
