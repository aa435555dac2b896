/*
 * Decides at once from the nick held in PlayerInfoProxy, without asking the server.
 */
#include "client/account/ferrox_check_nick.h"

#include "client/account/player_info_proxy.h"

namespace ferrox::account {

void FerroxCheckNick::OnEnter() {
  if (PlayerInfoProxy::instance().nick.empty())
    Fire(failureEvent);
  else
    Fire(successEvent);
}

}  // namespace ferrox::account
