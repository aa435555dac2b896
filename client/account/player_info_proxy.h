#pragma once
// The player's profile as the account server last sent it, plus the session
// token of the last successful login. Main thread only.

#include <cstdint>
#include <string>

#include "account/account.pb.h"
#include "account/enums.pb.h"
#include "client/core/object_singleton.h"

namespace ferrox::account {

class PlayerInfoProxy : public ObjectSingleton<PlayerInfoProxy> {
 public:
  std::string nick;       ///< empty until a nickname is registered
  std::uint32_t uid = 0;  ///< account id, the sender of every social request
  std::uint32_t killplayercount = 0;
  std::uint32_t loginTimes = 0;  ///< sign-in days
  std::uint32_t gametotalcount = 0;
  std::uint32_t wincount = 0;
  std::uint32_t losecount = 0;  ///< gametotalcount - wincount, unsigned 32-bit
  ProtocolVo::FRXFriendGameType gameType = ProtocolVo::Friend_Mail_None;
  bool isPreJoinGameRoomState = false;
  /// Token of the last successful login, kept for the room service's
  /// authentication. A credential: never logged, shown or written to disk.
  std::string szSession;

  /// Copies the profile fields of `msg` (the rest of the message is ignored).
  void ApplyProfile(const ProtocolVo::S2CUpdatePlayerInfo& msg);
};

}  // namespace ferrox::account
