#pragma once
// RoomCallbackComponent — keeps the team up to date from the room client's
// callbacks: while this client is the master client of a team room it lists
// the players who come and go; entering a team room makes its master the
// leader and starts a fresh list; a random join that fails while the list
// holds members (a leader matching) joins or creates the team's match room
// "FriendTeam" + uid, marked by the game mode `roomType`.

#include <string>

#include "client/session/team_proxy.h"
#include "engine/scene/behaviour.h"
#include "roomnet/room_listener.h"

namespace ferrox::session {

class RoomConnection;

class RoomCallbackComponent : public engine::Cloneable<RoomCallbackComponent, engine::Behaviour>,
                              public roomnet::RoomListener {
 public:
  TeamRoomType roomType = TeamRoomType::none;

  RoomCallbackComponent() = default;
  RoomCallbackComponent(const RoomCallbackComponent& o);
  ~RoomCallbackComponent() override;

  void Awake() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "RoomCallbackComponent"; }

  void OnPlayerEntered(const roomnet::RoomPlayer& player) override;
  void OnPlayerLeft(const roomnet::RoomPlayer& player) override;
  void OnJoinedRoom() override;
  void OnRandomJoinFailed(roomnet::ErrorCode code, const std::string& message) override;

 private:
  void Detach();
  /// In a team room and its master client.
  bool LeadsTeamRoom() const;

  RoomConnection* m_conn = nullptr;
};

}  // namespace ferrox::session
