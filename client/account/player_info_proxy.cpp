#include "client/account/player_info_proxy.h"

namespace ferrox::account {

void PlayerInfoProxy::ApplyProfile(const ProtocolVo::S2CUpdatePlayerInfo& msg) {
  nick = msg.nick();
  uid = msg.uid();
  killplayercount = msg.killplayercount();
  gametotalcount = msg.totalgamecount();
  wincount = msg.wingamecount();
  loginTimes = msg.logincount();
  losecount = gametotalcount - wincount;  // wraps when the server reports more wins than games
}

}  // namespace ferrox::account
