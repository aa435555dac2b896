#pragma once
// Registers the nickname typed into "玩家名字": form rule, then the remote
// sensitive-word check, then the account server.
//   FailureEvent_Client  the form rule failed; nothing sent
//   badWordEvent         the word check found listed words; nothing sent
//   timeoutEvent         the word check answered busy
//   FailureEvent         the name is taken (2)
//   successEvent         registered (1) or the account already has one (3)
// The word-check answer is bound to the action, not to its state: it still
// sends or fires after the state was left, and is dropped once the action
// itself is gone.

#include <memory>
#include <string>

#include "fsm/action.h"
#include "engine/core/value.h"
#include "fsm/param.h"

namespace ferrox::account {

class FerroxRegistNick : public fsm::Action {
 public:
  fsm::EventParam successEvent;
  fsm::EventParam FailureEvent;
  fsm::EventParam FailureEvent_Client;
  fsm::EventParam badWordEvent;
  fsm::EventParam timeoutEvent;

  void Params(fsm::ParamList& p) override {
    p("successEvent", successEvent)("FailureEvent", FailureEvent)("FailureEvent_Client", FailureEvent_Client)(
        "badWordEvent", badWordEvent)("timeoutEvent", timeoutEvent);
  }
  void OnEnter() override;
  void OnExit() override;

  void RegistNickCallback(const engine::ParamArr& args);

 private:
  void SendRegistration();
  /// Sends to the owning machine whether or not this state is still active.
  void SendToMachine(const fsm::EventParam& event);

  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace ferrox::account
