/*
 * Runs a sign-in as a state of the machine: entering it subscribes to two server messages, checks
 * the typed values and sends the request. The answers come back through the event bus.
 * LoginCallback reports a refusal or stores the session, and UpdatePlayerInfo ends the state
 * successfully.
 */
#include "client/account/ferrox_login_action.h"

#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/sign_in_rules.h"
#include "client/core/event_dispatch.h"
#include "client/core/md5.h"
#include "client/net/messages/account_messages.h"
#include "client/net/net_mgr.h"
#include "fsm/runtime.h"

namespace ferrox::account {

void FerroxLoginAction::OnEnter() {
  auto& bus = EventDispatch::instance();
  // Subscribed before the checks and the request, so no answer can arrive unheard.
  bus.AddEvent(S2CAccountLoginResponse::EventKey(), EventHandler(this, &FerroxLoginAction::LoginCallback));
  bus.AddEvent(S2CUpdatePlayerInfoResponse::EventKey(), EventHandler(this, &FerroxLoginAction::UpdatePlayerInfo));

  const auto& globals = GetRuntime().Globals();
  const std::string name = GlobalString(globals, var::kLoginUserName);
  const std::string password = GlobalString(globals, var::kLoginPassword);
  if (!AccountInputValid(name, password)) {
    Fire(checkEvent);
    return;
  }
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2SAccountLoginRequest req;
  req.data.set_szaccounts(name);
  req.data.set_szpassword(MD5::GetMD5Hash(password));
  NetMgr::instance().SendData(req);
}

void FerroxLoginAction::OnExit() {
  auto& bus = EventDispatch::instance();
  // The handlers must name the same object and methods as in OnEnter, or the subscriptions would
  // outlive the state.
  bus.RemoveEvent(S2CAccountLoginResponse::EventKey(), EventHandler(this, &FerroxLoginAction::LoginCallback));
  bus.RemoveEvent(S2CUpdatePlayerInfoResponse::EventKey(), EventHandler(this, &FerroxLoginAction::UpdatePlayerInfo));
}

void FerroxLoginAction::LoginCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CAccountLoginResponse>(args);
  if (!res) return;
  if (res->data.bsuccess() != 1) {
    Fire(failureEvent);
    return;
  }
  // Kept for the room service's authentication; success waits for the profile.
  PlayerInfoProxy::instance().szSession = res->data.szsession();
}

void FerroxLoginAction::UpdatePlayerInfo(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CUpdatePlayerInfoResponse>(args);
  if (!res) return;
  // The qualifier is needed: the member of the same name hides the free function. The globals are
  // filled before the event fires, so the next state can read them.
  account::UpdatePlayerInfo(GetRuntime().Globals(), res->data);
  Fire(successEvent);
}

}  // namespace ferrox::account
