/*
 * Rebuilds the whole read-out string from the room client on each update and hands it to the text
 * component; with no text target, no client or no joined room, the previous text is left as it
 * was.
 */
#include "client/session/new_behaviour_script.h"

#include "client/session/room_connection.h"
#include "client/session/room_service.h"

namespace ferrox::session {

void NewBehaviourScript::Update() {
  engine::Text* text = debugText.Get();
  if (!text) return;
  RoomConnection* c = RoomConnection::For(engine());
  roomnet::RoomClient* client = c ? &c->client() : CurrentRoomClient();
  if (!client || !client->inRoom()) return;
  const roomnet::Room& room = *client->room();
  std::string s = "服务器房间总数：" + std::to_string(client->roomList().size()) + "\n当前所在房间：" + room.name +
                  "\n当前所在房间玩家：" + std::to_string(room.players.size()) + "\n";
  for (const auto& p : room.players) s += p.nickname + ";";
  text->SetText(std::move(s));
}

}  // namespace ferrox::session
