#pragma once
// Every friend operation against the account server, chosen per instance by
// FriendNetType. While its state is active it also takes the friend-list and
// notice-lists answers into FriendListProxy.

#include "engine/core/value.h"
#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::social {

enum class FriendNetType {
  None = 0,
  ApplyFriend = 1,
  AgreeFriend = 2,
  RemoveFriend = 3,
  GetFriendList = 4,
  RefuseFriend = 5,
  UpdateFriendApplyList = 6,
  SendMessage = 7,
};

class FerroxFriendAction : public fsm::Action {
 public:
  fsm::EventParam ShowFriendListEvent;
  fsm::EventParam GetApplyListEvent;
  fsm::EventParam SendMessageEvent;
  fsm::EnumParam FriendNetType{{"None", "ApplyFriend", "AgreeFriend", "RemoveFriend", "GetFriendList", "RefuseFriend",
                                "UpdateFriendApplyList", "SendMessage"}};
  fsm::Param<fsm::GameObjectRef> HasNewMessageTagObject;

  void Params(fsm::ParamList& p) override {
    p("ShowFriendListEvent", ShowFriendListEvent)("GetApplyListEvent", GetApplyListEvent)(
        "SendMessageEvent", SendMessageEvent)("FriendNetType", FriendNetType)("HasNewMessageTagObject",
                                                                              HasNewMessageTagObject);
  }
  void OnEnter() override;
  void OnExit() override;

  void FriendListCallback(const engine::ParamArr& args);
  void GetApplyListCallback(const engine::ParamArr& args);

 private:
  void Perform(social::FriendNetType op);
};

}  // namespace ferrox::social
