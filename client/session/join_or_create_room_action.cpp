#include "client/session/join_or_create_room_action.h"

#include <algorithm>

#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::session {

void JoinOrCreateRoomAction::OnEnter() {
  Finish();
  RoomConnection* c = Owner() ? RoomConnection::For(Owner()->scene().engine()) : nullptr;
  if (!c) {
    NetWarning(Location() + ": no room connection in this game; run the scene with --room HOST:PORT");
    return;
  }
  roomnet::RoomOptions options;
  options.maxPlayers = static_cast<std::uint8_t>(std::clamp(maxPlayers.Get(), 0, 255));
  c->client().JoinOrCreateRoom(roomName.Get(), options);
}

}  // namespace ferrox::session
