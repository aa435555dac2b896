#pragma once
// Every friend operation against the account server, chosen per instance by
// FriendNetType. While its state is active it also takes the friend-list and
// notice-lists answers into FriendListProxy.
//
// Operations that change something (apply, agree, refuse, remove, chat) go
// through ServerChanges and let the machine move on at once. A fetch waits
// until those changes are answered, then asks, asks again on the next frame
// when the link dropped the request, and again every kAskAgainSeconds while
// no answer comes, kMaxAsks times at most. Out-of-date answers are ignored.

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
  static constexpr float kAskAgainSeconds = 2;
  static constexpr int kMaxAsks = 10;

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
  void OnUpdate() override;
  void OnExit() override;

  void FriendListCallback(const engine::ParamArr& args);
  void GetApplyListCallback(const engine::ParamArr& args);

 private:
  void Perform(social::FriendNetType op);
  /// Sends the fetch once; counts an ask only when the link took it.
  void Ask();

  social::FriendNetType m_op = social::FriendNetType::None;
  bool m_fetching = false;  // a fetch whose answer has not come yet
  int m_asks = 0;
  float m_sinceAsk = 0;  // since the newest ask went out
  float m_linkWait = 0;  // how long the link has dropped the newest ask
  bool m_asked = false;  // the newest ask went out
};

}  // namespace ferrox::social
