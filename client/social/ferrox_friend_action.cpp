#include "client/social/ferrox_friend_action.h"

#include <charconv>

#include "client/account/player_info_proxy.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/time_manager.h"
#include "client/net/messages/friend_messages.h"
#include "client/net/net_mgr.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/scene_access.h"
#include "engine/scene/game_object.h"
#include "fsm/runtime.h"

namespace ferrox::social {
namespace {

/// A decimal unsigned 32-bit number and nothing else (surrounding blanks allowed).
bool ParseFriendId(std::string text, std::uint32_t& out) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  const char* b = text.data() + first;
  const char* e = text.data() + last + 1;
  auto [p, ec] = std::from_chars(b, e, out, 10);
  return ec == std::errc() && p == e;
}

}  // namespace

void FerroxFriendAction::OnEnter() {
  auto& bus = EventDispatch::instance();
  bus.AddEvent(S2CFRXFreindListResultResponse::EventKey(), EventHandler(this, &FerroxFriendAction::FriendListCallback));
  bus.AddEvent(S2CFRXgetFriendAplyListResultResponse::EventKey(),
               EventHandler(this, &FerroxFriendAction::GetApplyListCallback));

  const auto op = static_cast<social::FriendNetType>(FriendNetType.Get());
  if (op == social::FriendNetType::None) return;
  if (!NetMgr::instance().ConnectAccServer()) return;
  Perform(op);
}

void FerroxFriendAction::Perform(social::FriendNetType op) {
  const std::uint32_t me = account::PlayerInfoProxy::instance().uid;
  auto& lists = FriendListProxy::instance();
  auto& net = NetMgr::instance();
  switch (op) {
    case social::FriendNetType::ApplyFriend: {
      engine::GameObject* field = GlobalObject(GetRuntime().Globals(), "ApplyFriendIDObject");
      const std::string typed = field ? InputText(*field) : std::string();
      std::uint32_t id = 0;
      if (!ParseFriendId(typed, id)) {
        // Sending a made-up id would apply to whoever has it; the player retypes.
        DebugTool::Log(engine::Value("friend id \"" + typed + "\" is not an account number; nothing sent"));
      } else {
        C2SFRXAddFriendInfoRequest req;
        req.data.set_selfid(me);
        req.data.set_friendid(id);
        net.SendData(req);
      }
      Finish();
      break;
    }
    case social::FriendNetType::AgreeFriend:
      if (lists.applyList && !lists.applyList->empty()) {
        const Notice& first = lists.applyList->front();
        C2SFRXAgreeFriendInfoRequest req;
        req.data.set_selfid(me);
        req.data.set_aplyid(first.aplyid());
        req.data.set_friendid(first.userid());
        DebugTool::Log(engine::Value("send friendid：" + std::to_string(first.userid())));
        net.SendData(req);
        Finish();
      }
      break;
    case social::FriendNetType::RemoveFriend: {
      const auto& one = FriendMailProxy::instance().OneFriend;
      C2SFRXRemoveFriendInfoRequest req;
      req.data.set_selfid(me);
      req.data.set_friendid(one ? one->userid() : 0);
      net.SendData(req);
      Finish();
      break;
    }
    case social::FriendNetType::GetFriendList: {
      C2SFRXFreindListInfoRequest req;
      req.data.set_selfid(me);
      net.SendData(req);
      break;
    }
    case social::FriendNetType::RefuseFriend:
      if (lists.applyList && !lists.applyList->empty()) {
        const Notice& first = lists.applyList->front();
        C2SFRXRefuseFriendInfoRequest req;
        req.data.set_applyid(first.aplyid());
        req.data.set_friendid(first.userid());
        net.SendData(req);
        Finish();
      }
      break;
    case social::FriendNetType::UpdateFriendApplyList: {
      C2SFRXGetFriendAplyListInfoRequest req;
      req.data.set_selfid(me);
      net.SendData(req);
      break;
    }
    case social::FriendNetType::SendMessage: {
      const auto& one = FriendMailProxy::instance().OneFriend;
      const auto& mail = MailProxy::instance().currentMail;
      if (!one && !mail) break;
      C2SFRXFriendChatInfoRequest req;
      req.data.set_selfid(me);
      req.data.set_friendid(one ? one->userid() : mail->firendid());
      req.data.set_message(MailProxy::instance().message);
      net.SendData(req);
      Fire(SendMessageEvent);
      break;
    }
    case social::FriendNetType::None:
      break;
  }
}

void FerroxFriendAction::OnExit() {
  auto& bus = EventDispatch::instance();
  bus.RemoveEvent(S2CFRXFreindListResultResponse::EventKey(),
                  EventHandler(this, &FerroxFriendAction::FriendListCallback));
  bus.RemoveEvent(S2CFRXgetFriendAplyListResultResponse::EventKey(),
                  EventHandler(this, &FerroxFriendAction::GetApplyListCallback));
  if (auto* tm = TimeManager::instance()) tm->RemoveTimeListener("FerroxFriendAction");
}

void FerroxFriendAction::FriendListCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CFRXFreindListResultResponse>(args);
  if (!res) return;
  FriendListProxy::instance().ApplyFriendList(res->data);
  Fire(ShowFriendListEvent);
}

void FerroxFriendAction::GetApplyListCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CFRXgetFriendAplyListResultResponse>(args);
  if (!res) return;
  auto& lists = FriendListProxy::instance();
  lists.ApplyNoticeLists(res->data);
  if (HasNewMessageTagObject.IsSet()) {
    if (engine::GameObject* marker = HasNewMessageTagObject.Get().Get())
      marker->SetActive(HasUnreadNotice(lists, account::PlayerInfoProxy::instance().uid));
  }
  Fire(GetApplyListEvent);
}

}  // namespace ferrox::social
