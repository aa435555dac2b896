#pragma once
// JoinOrCreateRoomAction — asks the engine's room connection to join the named
// room, creating it when there is none. The outcome reaches the machines as
// the bridge's "NET / JOINED ROOM" or "NET / ... FAILED" events.
// LeaveRoomAction — leaves the current room (a team room before matchmaking:
// joins are refused while in a room); "NET / LEFT ROOM" follows.

#include <string>

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::session {

class JoinOrCreateRoomAction : public fsm::Action {
 public:
  fsm::Param<std::string> roomName;
  fsm::Param<int> maxPlayers{0};

  void Params(fsm::ParamList& p) override { p("roomName", roomName)("maxPlayers", maxPlayers); }
  void OnEnter() override;
  std::string ErrorCheck() override { return roomName.IsSet() ? "" : "roomName not set"; }
};

class LeaveRoomAction : public fsm::Action {
 public:
  void OnEnter() override;
};

}  // namespace ferrox::session
