/*
 * Declares two state-machine actions for the social screens, one for the notice list and one for
 * the mail window. Their event and enum fields reach the machine through Params, which binds each
 * field to a string name, so a new field has to be added there as well.
 */
#pragma once
// The notice list (newest first, one sentence per notice) and the mail
// window, which views a notice or writes to a friend.

#include "fsm/action.h"
#include "fsm/param.h"

namespace engine {
class GameObject;
}

namespace ferrox::social {

class ShowFriendApplyListAction : public fsm::Action {
 public:
  fsm::EventParam showMailFsmEvent;

  void Params(fsm::ParamList& p) override { p("showMailFsmEvent", showMailFsmEvent); }
  void OnEnter() override;
  void OnExit() override;
};

enum class MailType { FriendCtrl = 0, FriendChat = 1 };

class ShowMailAction : public fsm::Action {
 public:
  fsm::EventParam agreeEvent, refuseEvent, sendEvent, removeEvent, replyEvent, closeEvent, inGameEvent, removeMailEvent,
      invateEvent, hasBadWordEvent, hasBadWordTimeoutEvent;
  // The names stand in the order of MailType's values, so index 0 is FriendCtrl and index 1 is
  // FriendChat. Reordering one list without the other would make a stored index mean the wrong
  // kind.
  fsm::EnumParam mailType{{"FriendCtrl", "FriendChat"}};

  void Params(fsm::ParamList& p) override {
    p("agreeEvent", agreeEvent)("refuseEvent", refuseEvent)("sendEvent", sendEvent)("removeEvent", removeEvent)(
        "replyEvent", replyEvent)("closeEvent", closeEvent)("inGameEvent", inGameEvent)(
        "removeMailEvent", removeMailEvent)("invateEvent", invateEvent)("hasBadWordEvent", hasBadWordEvent)(
        "hasBadWordTimeoutEvent", hasBadWordTimeoutEvent)("mailType", mailType);
  }
  void OnEnter() override;

 private:
  void ViewNotice(engine::GameObject& window);
  void WriteToFriend(engine::GameObject& window);
};

}  // namespace ferrox::social
