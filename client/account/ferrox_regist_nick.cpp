/*
 * Takes a nickname through three gates in turn: the local form rule, the sensitive-word check, and
 * the account server. The word check answers through callbacks, which either send an event to the
 * machine or go on to SendRegistration. The server's reply then arrives at RegistNickCallback over
 * the event bus.
 */
#include "client/account/ferrox_regist_nick.h"

#include "client/account/nick_rules.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/sensitive_words_filter.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/net/messages/account_messages.h"
#include "client/net/net_mgr.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::account {

void FerroxRegistNick::OnEnter() {
  EventDispatch::instance().AddEvent(S2CNickRegisterResponse::EventKey(),
                                     EventHandler(this, &FerroxRegistNick::RegistNickCallback));
  const std::string nick = GlobalString(GetRuntime().Globals(), var::kPlayerName);
  // The rule wants more than 3 bytes and at least two word characters: "abc" fails with 3 bytes,
  // "abcd" passes, and two Chinese characters pass with 6.
  if (!NickFormMatches(nick)) {
    Fire(FailureEvent_Client);
    return;
  }
  if (!NetMgr::instance().ConnectAccServer()) return;

  // The callbacks hold only a weak reference. m_alive goes away with the action, so lock() then
  // yields null and the captured this is not touched.
  std::weak_ptr<int> alive = m_alive;
  auto guarded = [this, alive](void (FerroxRegistNick::*fn)()) {
    return [this, alive, fn] {
      if (alive.lock()) (this->*fn)();
    };
  };
  // Takes a pointer to member, so one helper serves both events and reads the event's setting only
  // when the answer comes.
  auto fire = [this, alive](fsm::EventParam FerroxRegistNick::*event) {
    return [this, alive, event] {
      if (alive.lock()) SendToMachine(this->*event);
    };
  };
  SensitiveWordsFilter::instance().CheckSensitiveWords(nick, fire(&FerroxRegistNick::badWordEvent),
                                                       guarded(&FerroxRegistNick::SendRegistration),
                                                       fire(&FerroxRegistNick::timeoutEvent));
}

void FerroxRegistNick::OnExit() {
  EventDispatch::instance().RemoveEvent(S2CNickRegisterResponse::EventKey(),
                                        EventHandler(this, &FerroxRegistNick::RegistNickCallback));
}

void FerroxRegistNick::SendRegistration() {
  C2SNickRegisterRequest req;
  req.data.set_nick(GlobalString(GetRuntime().Globals(), var::kPlayerName));
  req.data.set_gender(0);
  req.data.set_userid(PlayerInfoProxy::instance().uid);
  req.data.set_icon(0);
  NetMgr::instance().SendData(req);
}

void FerroxRegistNick::SendToMachine(const fsm::EventParam& event) {
  // An event left unset in the editor is skipped, so its Id is not sent.
  if (event.IsSet()) machine().SendEvent(event.Id());
}

void FerroxRegistNick::RegistNickCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CNickRegisterResponse>(args);
  if (!res) return;
  switch (res->data.result()) {
    case 1:
      DebugTool::Log("注册昵称成功");
      // Stored before the event fires, so that a following FerroxCheckNick already finds the
      // nickname.
      PlayerInfoProxy::instance().nick = GlobalString(GetRuntime().Globals(), var::kPlayerName);
      Fire(successEvent);
      break;
    case 2:
      DebugTool::Log("昵称已被别人使用");
      Fire(FailureEvent);
      break;
    case 3:
      DebugTool::Log("已经有昵称，无需再次发送");
      Fire(successEvent);
      break;
    // Other results fire nothing, and the state stays as it is.
    default:
      break;
  }
}

}  // namespace ferrox::account
