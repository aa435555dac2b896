#pragma once
// The player's team: members gathered while leading a team room, the last
// team room's leader, and the name of the team room this client created.
// Room kinds and game modes are marked by one custom property per room whose
// key is a TeamRoomType name, so the names travel between players as text.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/object_singleton.h"
#include "roomnet/value.h"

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

/// The member names, by value ("none" ... "zhandidajuezhan_ziyou").
const std::vector<std::string>& TeamRoomTypeNames();
/// The member's name; "" for a value outside the enumeration.
std::string_view TeamRoomTypeName(TeamRoomType type);
/// The property key of a team room of that kind: name + "_team".
std::string TeamRoomKey(TeamRoomType type);
/// A team room carries a key TeamRoomKey(t) for some t from 1 to 8.
bool IsTeamRoom(const roomnet::Properties& customProperties);

/// Team room: account id + "_" + local date and time (to the millisecond).
std::string TeamRoomName(std::uint32_t uid);
/// Match room created for a team: "FriendTeam" + account id.
std::string MatchRoomName(std::uint32_t uid);

class TeamProxy : public ObjectSingleton<TeamProxy> {
 public:
  static constexpr std::uint8_t TeamMaxList = 30;
  static constexpr std::uint8_t FriendTeamLimit = 4;

  std::vector<std::string> friendTeamList;
  std::string leaderID;
  std::string randmoRoomName;

  /// A player joined the team room this client leads (no duplicate check).
  void AddMember(const std::string& userId) { friendTeamList.push_back(userId); }
  /// A player left it: its first entry goes, if any.
  void RemoveMember(const std::string& userId) {
    auto it = std::find(friendTeamList.begin(), friendTeamList.end(), userId);
    if (it != friendTeamList.end()) friendTeamList.erase(it);
  }
  /// This client entered a team room led by `leader`: a fresh team.
  void JoinedTeamRoom(const std::string& leader) {
    leaderID = leader;
    friendTeamList.clear();
  }
  /// Back to the state of a fresh process (tests).
  void Reset() {
    friendTeamList.clear();
    leaderID.clear();
    randmoRoomName.clear();
  }
};

}  // namespace ferrox::session
