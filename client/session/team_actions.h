#pragma once
// The player-team actions: connect to the room service, create a team room,
// join a random one, match as leader or follow the leader as member, join the
// room of an accepted invitation, and the invitation and game-mode flags of
// the profile. They only start room-service operations; the machines move on
// with the bridge's "NET / ..." events.

#include <string>

#include "client/session/team_proxy.h"
#include "engine/core/value.h"
#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::session {

/// A TeamRoomType chosen in a scene by name or number.
inline fsm::EnumParam TeamRoomTypeParam(TeamRoomType def) {
  return fsm::EnumParam(TeamRoomTypeNames(), static_cast<int>(def));
}

class TeamConnectServerAction : public fsm::Action {
 public:
  fsm::Param<std::string> gameversion{std::string("1.46")};
  fsm::Param<std::string> testuserid{std::string()};

  void Params(fsm::ParamList& p) override { p("gameversion", gameversion)("testuserid", testuserid); }
  void OnEnter() override;
};

class FriendCreateTeamAction : public fsm::Action {
 public:
  fsm::EnumParam roomType = TeamRoomTypeParam(TeamRoomType::myroom);

  void Params(fsm::ParamList& p) override { p("roomType", roomType); }
  void OnEnter() override;
  void OnExit() override;

 private:
  void OnCreateRoomSuccess(const engine::ParamArr& args);
};

class FreedomJoinTeamAction : public fsm::Action {
 public:
  fsm::EnumParam roomType = TeamRoomTypeParam(TeamRoomType::room);

  void Params(fsm::ParamList& p) override { p("roomType", roomType); }
  void OnEnter() override;
};

class FriendTeamMatchAction : public fsm::Action {
 public:
  static constexpr const char* kMemberTimer = "T.MemberToJoinRoom";
  static constexpr float kMemberDelaySeconds = 2.0f;

  fsm::EnumParam RoleType{{"None", "LEADER", "MEMBER"}};
  fsm::EnumParam teamRomeType = TeamRoomTypeParam(TeamRoomType::none);

  void Params(fsm::ParamList& p) override { p("RoleType", RoleType)("teamRomeType", teamRomeType); }
  void OnEnter() override;
  void OnExit() override;

 private:
  void LeaderMatch();
  void MemberToJoinRoom(const engine::ParamArr& args);
  void OnFriendListResponse(const engine::ParamArr& args);
  bool m_timerSet = false;
};

class JoinInvateTeamAction : public fsm::Action {
 public:
  void OnEnter() override;
};

class CheckPrejoinTeamAction : public fsm::Action {
 public:
  fsm::EventParam isTrueEvent, isFlaseEvent;

  void Params(fsm::ParamList& p) override { p("isTrueEvent", isTrueEvent)("isFlaseEvent", isFlaseEvent); }
  void OnEnter() override;
};

class SetPreJoinTeamAction : public fsm::Action {
 public:
  fsm::Param<bool> isTrue{false};

  void Params(fsm::ParamList& p) override { p("isTrue", isTrue); }
  void OnEnter() override;
};

class SetGameTypeAction : public fsm::Action {
 public:
  fsm::EnumParam gametype{
      {"Friend_Mail_None", "Friend_SiDou", "Friend_ZhanDiGongFang", "Friend_GangTieHongLiu", "Friend_ZhanDiDaJueZhan"}};

  void Params(fsm::ParamList& p) override { p("gametype", gametype); }
  void OnEnter() override;
};

/// The scene-loading action also clears the profile's game mode once it has
/// loaded, flagged and fired. Installed once by RegisterSessionActions.
void InstallGameTypeResetOnSceneLoad();

}  // namespace ferrox::session
