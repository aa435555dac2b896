#pragma once
// The process's room-service client, for the game code that asks about the
// current room. The session layer installs it; until then there is none.

namespace roomnet {
class RoomClient;
}

namespace ferrox::session {

/// The installed client, or null. Main thread only.
roomnet::RoomClient* CurrentRoomClient();
/// Installs (or, with null, removes) the client; the caller keeps ownership
/// and must remove it before destroying the client.
void SetCurrentRoomClient(roomnet::RoomClient* client);

/// True when the player is in a room and is its master client.
bool IsMasterOfCurrentRoom();

}  // namespace ferrox::session
