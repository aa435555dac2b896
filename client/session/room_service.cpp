/*
 * Holds one process-wide, non-owning client pointer; while it is null, the master check answers
 * false before it touches the client.
 */
#include "client/session/room_service.h"

#include "roomnet/room_client.h"

namespace ferrox::session {
namespace {
roomnet::RoomClient* g_client = nullptr;
}

roomnet::RoomClient* CurrentRoomClient() { return g_client; }
void SetCurrentRoomClient(roomnet::RoomClient* client) { g_client = client; }

bool IsMasterOfCurrentRoom() { return g_client && g_client->inRoom() && g_client->isMasterClient(); }

}  // namespace ferrox::session
