/*
 * Registers an account in the same shape as a sign-in: subscribe, check the typed values, connect,
 * send, then wait for the answers on the event bus. RegistCallback handles refusals and the
 * session, while success is fired only by UpdatePlayerInfo when the profile comes in. Leaving the
 * state drops both subscriptions.
 */
#include "client/account/ferrox_regist_action.h"

#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/sign_in_rules.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/md5.h"
#include "client/net/messages/account_messages.h"
#include "client/net/net_mgr.h"
#include "fsm/runtime.h"

namespace ferrox::account {

void FerroxRegistAction::OnEnter() {
  auto& bus = EventDispatch::instance();
  // Both listeners are in place before the form check can fire checkEvent, so OnExit has the same
  // pair to remove on every path.
  bus.AddEvent(S2CRegisterAccountResponse::EventKey(), EventHandler(this, &FerroxRegistAction::RegistCallback));
  bus.AddEvent(S2CUpdatePlayerInfoResponse::EventKey(), EventHandler(this, &FerroxRegistAction::UpdatePlayerInfo));

  const auto& globals = GetRuntime().Globals();
  const std::string name = GlobalString(globals, var::kRegistUserName);
  const std::string password = GlobalString(globals, var::kRegistPassword);
  if (!AccountInputValid(name, password)) {
    Fire(checkEvent);
    return;
  }
  DebugTool::Log("客户端检测，账号密码通过");
  // With no connection, nothing is sent and no event is fired from here.
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2SRegisterAccountRequest req;
  req.data.set_szaccount(name);
  req.data.set_szpassword(MD5::GetMD5Hash(password));
  req.data.set_serverid(1);
  req.data.set_third(0);
  NetMgr::instance().SendData(req);
}

void FerroxRegistAction::OnExit() {
  auto& bus = EventDispatch::instance();
  bus.RemoveEvent(S2CRegisterAccountResponse::EventKey(), EventHandler(this, &FerroxRegistAction::RegistCallback));
  bus.RemoveEvent(S2CUpdatePlayerInfoResponse::EventKey(), EventHandler(this, &FerroxRegistAction::UpdatePlayerInfo));
}

void FerroxRegistAction::RegistCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CRegisterAccountResponse>(args);
  if (!res) return;
  // Code 1 fires nothing and only stores the session below; 2, 3 and 4 fail; a code such as 5
  // passes through both tests without effect.
  const auto code = res->data.bsuccess();
  // 1 is success, signalled by the profile that follows; other codes are not ours.
  if (code == 2 || code == 3 || code == 4) {
    Fire(failureEvent);
    return;
  }
  // The account is signed in as by a login; an older server sends no session,
  // and the one already held is kept.
  if (code == 1 && !res->data.szsession().empty()) PlayerInfoProxy::instance().szSession = res->data.szsession();
}

void FerroxRegistAction::UpdatePlayerInfo(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CUpdatePlayerInfoResponse>(args);
  if (!res) return;
  // Qualified to reach the free function instead of this method, and called before Fire so that
  // the profile is in the globals when the machine moves on.
  account::UpdatePlayerInfo(GetRuntime().Globals(), res->data);
  Fire(successEvent);
}

}  // namespace ferrox::account
