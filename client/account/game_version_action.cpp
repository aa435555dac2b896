/*
 * Sends the device identifier to the account server on entry and branches on the version that
 * comes back. The reply reaches OnGameVersionCallBack through the event bus, which OnExit leaves
 * again.
 */
#include "client/account/game_version_action.h"

#include "client/account/sign_in_rules.h"
#include "client/core/event_dispatch.h"
#include "client/net/messages/account_messages.h"
#include "client/net/net_mgr.h"
#include "engine/runtime/application.h"

namespace ferrox::account {

void GameVersionAction::OnEnter() {
  // Subscribed before sending, so the reply finds its listener.
  EventDispatch::instance().AddEvent(S2CGameVersionResultResponse::EventKey(),
                                     EventHandler(this, &GameVersionAction::OnGameVersionCallBack));
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2SGameVersionRequest req;
  req.data.set_deviceid(engine::Application::deviceUniqueIdentifier());
  NetMgr::instance().SendData(req);
}

void GameVersionAction::OnExit() {
  EventDispatch::instance().RemoveEvent(S2CGameVersionResultResponse::EventKey(),
                                        EventHandler(this, &GameVersionAction::OnGameVersionCallBack));
}

void GameVersionAction::OnGameVersionCallBack(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CGameVersionResultResponse>(args);
  if (!res) return;
  const auto& d = res->data;
  // The server's numbers and its sub-version switch go first, the action's own parameters last;
  // swapping the pairs would still compile.
  if (VersionAccepted(d.mainversion(), d.subversion(), d.bchecksub(), mainVersion.Get(), subVersion.Get()))
    Fire(sucessEvent);
  else
    Fire(failureEvent);
}

}  // namespace ferrox::account
