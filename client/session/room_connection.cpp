/*
 * Builds and tears down the room client, relay and session of one engine, and finds them again by
 * engine. The constructor wires the three together and enters the connection in a process-wide
 * list, which For searches by engine address and ConnectionOf reaches from a machine's action.
 * Service then pumps the client, whose callbacks run through the relay into the session.
 */
#include "client/session/room_connection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/core/debug_tool.h"
#include "client/session/machine_net_proxy.h"
#include "client/session/role_spawn.h"
#include "client/session/room_service.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/action.h"

namespace ferrox::session {
namespace {

std::vector<RoomConnection*>& Connections() {
  static std::vector<RoomConnection*> all;
  return all;
}

}  // namespace

roomnet::AuthValues SessionAuthValues(const std::string& sessionToken) {
  return {roomnet::kSessionAuthType, sessionToken, {}};
}

roomnet::Logger RoomChannelLogger() {
  return [](roomnet::LogLevel level, std::string_view text) {
    switch (level) {
      case roomnet::LogLevel::Debug:
      case roomnet::LogLevel::Info:
        DebugTool::RoomLog(text);
        break;
      case roomnet::LogLevel::Warning:
        DebugTool::RoomWarning(text);
        break;
      case roomnet::LogLevel::Error:
        DebugTool::RoomError(text);
        break;
    }
  };
}

RoomConnection::RoomConnection(engine::Engine& engine, roomnet::RoomClientSettings settings)
    : m_engine(engine), m_session(engine, RoomChannelLogger()) {
  m_client = std::make_unique<roomnet::RoomClient>(m_relay, std::move(settings), RoomChannelLogger());
  m_session.SetClient(m_client.get());
  InstallRoleSpawning(m_session, engine);
  Connections().push_back(this);
  // With several connections in one process, the one built while no client is installed provides
  // the current client; the others are still found through For.
  if (!CurrentRoomClient()) SetCurrentRoomClient(m_client.get());
}

RoomConnection::~RoomConnection() {
  // The installed client may belong to another connection, and then it must outlive this
  // destructor's work.
  if (CurrentRoomClient() == m_client.get()) SetCurrentRoomClient(nullptr);
  auto& all = Connections();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  MachineNetProxy::SessionGone(m_session);
  m_session.SetForward(nullptr);
  // m_client is declared after m_session and so destroyed before it; the session has to let go of
  // the pointer here.
  m_session.SetClient(nullptr);
}

bool RoomConnection::ConnectUsingSettings(const std::string& appVersion) {
  if (m_address.empty()) {
    DebugTool::RoomError("no room server address is set; run the game with --room HOST:PORT");
    return false;
  }
  return m_client->Connect(m_address, appVersion);
}

RoomConnection* ConnectionOf(const fsm::Action& action) {
  engine::GameObject* o = action.Owner();
  // The owner's own engine is preferred, since with several engines the current one may be a
  // different one.
  if (o) return RoomConnection::For(o->scene().engine());
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? RoomConnection::For(*e) : nullptr;
}

RoomConnection* RoomConnection::For(const engine::Engine& engine) {
  for (RoomConnection* c : Connections())
    if (&c->m_engine == &engine) return c;
  return nullptr;
}

void RoomConnection::Service(std::int64_t nowMs) {
  engine::Engine::SceneLoadHold hold(m_engine);
  m_client->Service(nowMs);
}

}  // namespace ferrox::session
