/*
 * Two state machine actions that pass join, create and leave requests to the engine's room
 * connection, and finish whatever comes of the request.
 */
#include "client/session/join_or_create_room_action.h"

#include <algorithm>

#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::session {

namespace {
RoomConnection* ConnectionFor(const fsm::Action& a) {
  RoomConnection* c = a.Owner() ? RoomConnection::For(a.Owner()->scene().engine()) : nullptr;
  if (!c) NetWarning(a.Location() + ": no room connection in this game; run the scene with --room HOST:PORT");
  return c;
}
}  // namespace

void JoinOrCreateRoomAction::OnEnter() {
  // Finishing first lets the machine move on even when no connection exists.
  Finish();
  RoomConnection* c = ConnectionFor(*this);
  if (!c) return;
  roomnet::RoomOptions options;
  // The clamp keeps the cast from wrapping: 300 becomes 255 and -1 becomes 0.
  options.maxPlayers = static_cast<std::uint8_t>(std::clamp(maxPlayers.Get(), 0, 255));
  c->client().JoinOrCreateRoom(roomName.Get(), options);
}

// Not in a room: nothing to leave, and the machine hears no "NET / LEFT ROOM".
void LeaveRoomAction::OnEnter() {
  Finish();
  RoomConnection* c = ConnectionFor(*this);
  if (c && c->client().inRoom()) c->client().LeaveRoom();
}

}  // namespace ferrox::session
