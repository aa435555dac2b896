/*
 * Names the team room kinds and builds the texts that identify team rooms between players. The
 * table of kind names is the base: a kind's number picks its name, the name plus a suffix gives
 * the property key, and a room is recognised by looking for such a key. The room names are built
 * apart from it, from the account id.
 */
#include "client/session/team_proxy.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ferrox::session {

const std::vector<std::string>& TeamRoomTypeNames() {
  // Built once on the first call and then kept, so the views handed out by TeamRoomTypeName stay
  // valid. The position is the enum value: entry 2 must stay "room".
  static const std::vector<std::string> names{"none",
                                              "myroom",
                                              "room",
                                              "sidouzhanchang_siren",
                                              "zhandigongfangzhan_siren",
                                              "zhandidajuezhan_siren",
                                              "sidouzhanchang_ziyou",
                                              "zhandigongfangzhan_ziyou",
                                              "zhandidajuezhan_ziyou"};
  return names;
}

std::string_view TeamRoomTypeName(TeamRoomType type) {
  const auto& names = TeamRoomTypeNames();
  // A negative value turns into a huge index here, so the one comparison below rejects both ends.
  const auto i = static_cast<std::size_t>(type);
  return i < names.size() ? std::string_view(names[i]) : std::string_view();
}

std::string TeamRoomKey(TeamRoomType type) { return std::string(TeamRoomTypeName(type)) + "_team"; }

bool IsTeamRoom(const roomnet::Properties& customProperties) {
  // Starts at 1, so a "none_team" key does not make a team room.
  for (int t = 1; t <= 8; ++t)
    if (customProperties.count(TeamRoomKey(static_cast<TeamRoomType>(t)))) return true;
  return false;
}

// Milliseconds keep two rooms of one player apart even within a second.
std::string TeamRoomName(std::uint32_t uid) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Taken from the same instant as the seconds, so 09:07:03.045 cannot mix two readings of the
  // clock.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return std::to_string(uid) + "_" + text;
}

std::string MatchRoomName(std::uint32_t uid) { return "FriendTeam" + std::to_string(uid); }

}  // namespace ferrox::session
