/*
 * Machine actions that take a player through team play: connecting, opening or joining a team
 * room, matching, following the leader and answering an invitation. They take identity and team
 * data from PlayerInfoProxy and TeamProxy and send requests to the room client of the engine that
 * runs the machine. Where an action needs the answer, it subscribes to an event that
 * RoomEventRelay posts on the bus, and it unsubscribes in OnExit, because the handler points at
 * the action itself.
 */
#include "client/session/team_actions.h"

#include <string>
#include <vector>

#include "client/account/player_info_proxy.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_event_enum.h"
#include "client/core/time_manager.h"
#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "client/social/friend_list_proxy.h"
#include "fsm/actions/load_scene_action.h"

namespace ferrox::session {
namespace {

using account::PlayerInfoProxy;

// Null has already been logged with the action's location, so callers simply return.
roomnet::RoomClient* ClientOf(const fsm::Action& a) {
  RoomConnection* c = ConnectionOf(a);
  if (!c) NetWarning(a.Location() + ": no room connection in this game; run the scene with --room HOST:PORT");
  return c ? &c->client() : nullptr;
}

TeamRoomType RoomTypeOf(const fsm::EnumParam& p) { return static_cast<TeamRoomType>(p.Get()); }

std::string Key(GameEventEnum e) { return std::string(ToString(e)); }

}  // namespace

// ---------------------------------------------------------------- connect

void TeamConnectServerAction::OnEnter() {
  RoomConnection* c = ConnectionOf(*this);
  if (!c) {
    NetWarning(Location() + ": no room connection in this game; run the scene with --room HOST:PORT");
    return;
  }
  const auto& profile = PlayerInfoProxy::instance();
  const std::string test = testuserid.Get();
  // Id, nickname and authentication values are all put on the client before ConnectUsingSettings
  // starts the connection. An empty test id selects the profile's: uid 42 becomes "42".
  c->client().SetUserId(test.empty() ? std::to_string(profile.uid) : test);
  c->client().SetNickname(profile.nick);
  // The room server admits the player only on the account server's word for this session.
  c->client().authValues() = SessionAuthValues(profile.szSession);
  c->ConnectUsingSettings(gameversion.Get());
}

// ---------------------------------------------------------------- team room

void FriendCreateTeamAction::OnEnter() {
  // Subscribed before the room is asked for, so that the success event cannot come too early to be
  // heard.
  EventDispatch::instance().AddEvent(Key(GameEventEnum::OnCreateRoomSuccess),
                                     EventHandler(this, &FriendCreateTeamAction::OnCreateRoomSuccess));
  roomnet::RoomClient* client = ClientOf(*this);
  if (!client) return;
  // FreedomJoinTeamAction searches for this same key with the value true. Both have to build it
  // with TeamRoomKey, or the random join would look for a property that no team room carries.
  const std::string key = TeamRoomKey(RoomTypeOf(roomType));
  roomnet::RoomOptions options;
  options.isVisible = true;
  options.isOpen = true;
  options.maxPlayers = TeamProxy::FriendTeamLimit;
  options.publishUserId = true;
  options.lobbyProperties = {key};
  options.customProperties[key] = roomnet::Value(true);
  auto& team = TeamProxy::instance();
  team.randmoRoomName = TeamRoomName(PlayerInfoProxy::instance().uid);
  client->CreateRoom(team.randmoRoomName, options);
}

// The relay posts this event after the join that follows the creation, so the action finishes with
// the player already inside the room.
void FriendCreateTeamAction::OnCreateRoomSuccess(const engine::ParamArr&) { Finish(); }

void FriendCreateTeamAction::OnExit() {
  EventDispatch::instance().RemoveEvent(Key(GameEventEnum::OnCreateRoomSuccess),
                                        EventHandler(this, &FriendCreateTeamAction::OnCreateRoomSuccess));
}

void FreedomJoinTeamAction::OnEnter() {
  roomnet::RoomClient* client = ClientOf(*this);
  if (!client) return;
  roomnet::Properties expected;
  expected[TeamRoomKey(RoomTypeOf(roomType))] = roomnet::Value(true);
  client->JoinRandomRoom(expected, 0);
}

// ---------------------------------------------------------------- matchmaking

void FriendTeamMatchAction::OnEnter() {
  switch (static_cast<TeamRoleType>(RoleType.Get())) {
    case TeamRoleType::LEADER:
      LeaderMatch();
      break;
    case TeamRoleType::MEMBER:
      // A member does not join at once. The timer leads to MemberToJoinRoom, which asks where the
      // leader is; the answer arrives in OnFriendListResponse, which joins the leader's room.
      if (TimeManager* tm = TimeManager::instance()) {
        m_timerSet = true;
        tm->AddTimeListener(
            kMemberTimer, [this](const engine::ParamArr& a) { MemberToJoinRoom(a); }, std::nullopt, 1,
            kMemberDelaySeconds);
      } else {
        NetWarning(Location() + ": no TimeManager in the scene; the member cannot follow its leader");
      }
      break;
    case TeamRoleType::None:
      break;
  }
}

void FriendTeamMatchAction::LeaderMatch() {
  const auto& team = TeamProxy::instance();
  // With nobody on the team list no request is sent at all, and the connection is not even looked
  // up.
  if (team.friendTeamList.empty()) return;
  roomnet::RoomClient* client = ClientOf(*this);
  if (!client) return;
  roomnet::Properties expected;
  // The match room is sought by the mode's name from TeamRoomTypeName, whereas the team-room
  // search takes its key from TeamRoomKey.
  expected[std::string(TeamRoomTypeName(RoomTypeOf(teamRomeType)))] = roomnet::Value(true);
  client->JoinRandomRoom(expected, 0, roomnet::MatchmakingMode::FillRoom, "", "", team.friendTeamList);
}

void FriendTeamMatchAction::MemberToJoinRoom(const engine::ParamArr&) {
  // The timer has done its work, so the flag is dropped here and OnExit will not remove
  // kMemberTimer a second time.
  m_timerSet = false;
  if (TimeManager* tm = TimeManager::instance()) tm->RemoveTimeListener(kMemberTimer);
  // The subscription comes before FindFriends, whose refreshed list is what triggers the event.
  EventDispatch::instance().AddEvent(Key(GameEventEnum::OnFriendListResponse),
                                     EventHandler(this, &FriendTeamMatchAction::OnFriendListResponse));
  if (roomnet::RoomClient* client = ClientOf(*this)) client->FindFriends({TeamProxy::instance().leaderID});
}

// Polls until the leader is in a room: an answer with an empty room name sends FindFriends again,
// and its answer comes back here. If the first answer shows no room and the second shows "R", the
// member asks once more and then joins "R". Leaving the state ends the cycle by removing the
// subscription.
void FriendTeamMatchAction::OnFriendListResponse(const engine::ParamArr&) {
  roomnet::RoomClient* client = ClientOf(*this);
  if (!client || !client->friendList()) return;
  const std::string leader = TeamProxy::instance().leaderID;
  const auto friends = *client->friendList();  // a join below may not touch it, but stay on the safe side
  for (const auto& f : friends) {
    if (f.userId != leader) continue;
    if (f.room.empty())
      client->FindFriends({leader});
    else
      client->JoinRoom(f.room);
  }
}

// The timer goes too: its handler points at this action, which a scene load
// may destroy, and a late firing would subscribe a state no longer active.
void FriendTeamMatchAction::OnExit() {
  EventDispatch::instance().RemoveEvent(Key(GameEventEnum::OnFriendListResponse),
                                        EventHandler(this, &FriendTeamMatchAction::OnFriendListResponse));
  // The key is shared by all instances of this action, so only the one that set the timer may
  // remove it; a leader's exit leaves it alone.
  if (m_timerSet)
    if (TimeManager* tm = TimeManager::instance()) tm->RemoveTimeListener(kMemberTimer);
  m_timerSet = false;
}

// ---------------------------------------------------------------- invitation

void JoinInvateTeamAction::OnEnter() {
  // The mail's text is itself the room name to join, so a missing mail or an empty text means
  // there is nothing to do.
  const auto& mail = social::MailProxy::instance().currentMail;
  if (!mail || mail->message().empty()) return;
  DebugTool::Log("加入匹配队伍房间：" + mail->message());
  if (roomnet::RoomClient* client = ClientOf(*this)) client->JoinRoom(mail->message());
}

void CheckPrejoinTeamAction::OnEnter() {
  Fire(PlayerInfoProxy::instance().isPreJoinGameRoomState ? isTrueEvent : isFlaseEvent);
}

void SetPreJoinTeamAction::OnEnter() { PlayerInfoProxy::instance().isPreJoinGameRoomState = isTrue.Get(); }

void SetGameTypeAction::OnEnter() {
  const int v = gametype.Get();
  // The value comes from the scene as a plain int, so it is checked against the enum before the
  // cast; a refused number leaves gameType unchanged.
  if (!ProtocolVo::FRXFriendGameType_IsValid(v)) {
    DebugTool::Warning(Location() + ": " + std::to_string(v) + " is not a game type; the profile keeps its own");
    return;
  }
  PlayerInfoProxy::instance().gameType = static_cast<ProtocolVo::FRXFriendGameType>(v);
}

void InstallGameTypeResetOnSceneLoad() {
  // A function-local static is initialised once, so the hook is added on the first call and later
  // calls do nothing.
  static const int hook = fsm::LoadSceneAction::AddAfterLoadHook(
      [](fsm::LoadSceneAction&) { PlayerInfoProxy::instance().gameType = ProtocolVo::Friend_Mail_None; });
  (void)hook;
}

}  // namespace ferrox::session
