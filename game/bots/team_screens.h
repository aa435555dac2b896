#pragma once
// The lobby's team panel and the match's waiting panel as a player sees
// them; game/scenes/lobby.json draws exactly these.

#include <string>
#include <string_view>
#include <vector>

namespace ferrox::bots::team {

/// Shows once the lobby is connected to the room server.
inline constexpr std::string_view kTeamButton = "Canvas/LobbyPanel/TeamButton";
inline constexpr std::string_view kTeamStatus = "Canvas/LobbyPanel/TeamStatus";

inline constexpr std::string_view kTeamPanel = "Canvas/TeamPanel";
inline constexpr std::string_view kModeSiDou = "Canvas/TeamPanel/ModeButtons/SiDouButton";
inline constexpr std::string_view kModeGongFang = "Canvas/TeamPanel/ModeButtons/GongFangButton";
inline constexpr std::string_view kModeJueZhan = "Canvas/TeamPanel/ModeButtons/JueZhanButton";
inline constexpr std::string_view kModeLabel = "Canvas/TeamPanel/ModeLabel";
/// A team room for invited friends.
inline constexpr std::string_view kCreateButton = "Canvas/TeamPanel/CreateButton";
/// A team room anyone may join at random.
inline constexpr std::string_view kOpenTeamButton = "Canvas/TeamPanel/OpenTeamButton";
inline constexpr std::string_view kFreeJoinButton = "Canvas/TeamPanel/FreeJoinButton";
inline constexpr std::string_view kStatusLabel = "Canvas/TeamPanel/StatusLabel";
/// The team room's players (the room diagnostic's text), shown while in a team room.
inline constexpr std::string_view kMemberList = "Canvas/TeamPanel/MemberList";
/// Leader only.
inline constexpr std::string_view kStartMatchButton = "Canvas/TeamPanel/StartMatchButton";
inline constexpr std::string_view kTeamClose = "Canvas/TeamPanel/CloseButton";

inline constexpr std::string_view kInviteButton = "Canvas/MailPanel/InvateGameButton";

/// Shown in the match room for a moment before the match scene loads.
inline constexpr std::string_view kMatchWaitPanel = "Canvas/MatchWaitPanel";
inline constexpr std::string_view kMatchWaitPlayers = "Canvas/MatchWaitPanel/PlayersText";
/// An object only the match scene has.
inline constexpr std::string_view kMatchSceneMarker = "Match Flow";

// Status texts, as the scene writes them.
inline constexpr std::string_view kMsgNoTeam = "没有找到可加入的队伍";
inline constexpr std::string_view kMsgRoomRefused = "房间服务器拒绝了连接";

/// The notice-list sentence of an invitation from `nick`.
inline std::string InvitationFrom(std::string_view nick) {
  std::string s(nick);
  s += "邀请你进入游戏。";
  return s;
}

/// The room named in the room diagnostic's text ("...\n当前所在房间：NAME\n..."); "" when none.
inline std::string RoomNameIn(const std::string& text) {
  static constexpr std::string_view kKey = "当前所在房间：";
  const auto at = text.find(kKey);
  if (at == std::string::npos) return {};
  const auto from = at + kKey.size();
  return text.substr(from, text.find('\n', from) - from);
}

/// The players' nicknames of the diagnostic's text (its last line, "a;b;").
inline std::vector<std::string> PlayersIn(const std::string& text) {
  std::vector<std::string> out;
  const auto nl = text.rfind('\n');
  const std::string last = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  std::size_t start = 0;
  for (std::size_t semi; (semi = last.find(';', start)) != std::string::npos; start = semi + 1)
    out.push_back(last.substr(start, semi - start));
  return out;
}

}  // namespace ferrox::bots::team
