#pragma once
// The player's team: members gathered while leading a team room, the last
// team room's leader, and the name of the team room this client created.

#include <cstdint>
#include <string>
#include <vector>

#include "client/core/object_singleton.h"

namespace ferrox::session {

enum class TeamRoomType {
  none = 0,
  myroom = 1,
  room = 2,
  sidouzhanchang_siren = 3,
  zhandigongfangzhan_siren = 4,
  zhandidajuezhan_siren = 5,
  sidouzhanchang_ziyou = 6,
  zhandigongfangzhan_ziyou = 7,
  zhandidajuezhan_ziyou = 8,
};

enum class TeamRoleType { None = 0, LEADER = 1, MEMBER = 2 };

class TeamProxy : public ObjectSingleton<TeamProxy> {
 public:
  static constexpr std::uint8_t TeamMaxList = 30;
  static constexpr std::uint8_t FriendTeamLimit = 4;

  std::vector<std::string> friendTeamList;
  std::string leaderID;
  std::string randmoRoomName;
};

}  // namespace ferrox::session
