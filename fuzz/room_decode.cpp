// Fuzz target: the room server's decoding and dispatch of client messages.
// Input: one byte choosing the sending session (0-3), then a ClientMessage.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "room/room.pb.h"
#include "services/room/room_server.h"

namespace {

std::unique_ptr<roomserver::RoomServer> g_server;
int g_inputs = 0;

roomserver::RoomServer& Server() {
  // A fresh server now and then keeps memory bounded as rooms pile up.
  if (!g_server || ++g_inputs % 2000 == 0) {
    roomserver::RoomServerSettings s;
    s.maxCachedEvents = 256;
    g_server = std::make_unique<roomserver::RoomServer>(s, nullptr);
    for (int i = 0; i < 4; ++i) {
      roomproto::ClientMessage hello;
      hello.mutable_hello()->set_protocol_version(1);
      hello.mutable_hello()->set_app_version("1.46");
      hello.mutable_hello()->set_user_id("fuzz-" + std::to_string(i));
      g_server->InjectForTest(i, hello, 1000);
    }
  }
  return *g_server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  roomproto::ClientMessage msg;
  if (!roomserver::RoomServer::DecodeClientMessage(data + 1, size - 1, msg)) return 0;
  Server().InjectForTest(data[0] % 4, msg, 1000 + g_inputs);
  return 0;
}
