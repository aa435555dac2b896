// Arbitrary byte streams through the client's receive path: the split of
// the receive buffer (PacketAssembler, as the receive loop uses it), then
// NetMgr::OnRecv (copy, lookup, decode, post) and the main-thread pump with
// a listener that reads every delivered message.
//
// Input layout: byte 0 seeds the read sizes; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/net/net_mgr.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/message_json.h"
#include "client/net/wire/packet_assembler.h"
#include "client/net/wire/proto_codec.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"

namespace {

struct World {
  engine::Engine eng;
  ferrox::GameApp* app = nullptr;
  ferrox::NetMgr mgr;
  std::size_t delivered = 0;

  World() {
    // The per-packet log lines are not what is under test and would dominate.
    ferrox::DebugTool::current = ferrox::DebugTool::Debug_NULL;
    app = &eng.scene().CreateObject("GameApp").AddComponent<ferrox::GameApp>();
    int tag = 0;
    for (const auto& e : ferrox::wire::Catalogue()) {
      std::string key = "Enum_" + e.response->GetDescriptor()->name();
      ferrox::EventDispatch::instance().AddEvent(
          key, ferrox::EventHandler(this, tag++, [this](const engine::ParamArr& args) {
            auto resp = args.at(0).AsShared<ferrox::IResponse>();
            if (!resp) __builtin_trap();
            std::string body, error;
            ferrox::wire::EncodeMessage(resp->Message(), &body, &error);
            (void)ferrox::wire::JsonLine(ferrox::wire::MessageToJson(resp->Message()));
            ++delivered;
          }));
    }
  }
};

World& world() {
  static World* w = new World();  // lives for the whole run
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  std::uint32_t seed = data[0] * 2654435761u + 1;
  ++data;
  --size;
  ferrox::PacketAssembler buffer;
  std::size_t pos = 0;
  while (pos < size && buffer.FreeSize() > 0) {
    seed = seed * 1103515245u + 12345u;
    std::size_t chunk = 1 + (seed >> 16) % 700;
    std::size_t n = std::min({chunk, buffer.FreeSize(), size - pos});
    std::memcpy(buffer.FreeBegin(), data + pos, n);
    pos += n;
    auto status = buffer.Commit(n, [&](const std::uint8_t* b, std::size_t offset) { w.mgr.OnRecv(b, offset); });
    if (status == ferrox::PacketAssembler::Status::Malformed) break;
  }
  while (w.app->pendingCount() > 0) w.app->Update();
  return 0;
}
