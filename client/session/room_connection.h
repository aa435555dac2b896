#pragma once
// RoomConnection — the room-service stack of one engine: the room client,
// the NetworkSession that joins it to the scene, and the client's log on
// DebugTool's room channel. The game has one; tests make one per player.
// Main thread only; call Service(nowMs) once per frame, before the engine's
// step, so that callbacks land before the frame's behaviours run.

#include <cstdint>
#include <memory>
#include <string>

#include "client/session/room_event_relay.h"
#include "roomnet/network_session.h"
#include "roomnet/room_client.h"

namespace engine {
class Engine;
}
namespace fsm {
class Action;
}

namespace ferrox::session {

/// The room-service client version the game speaks.
inline constexpr const char* kRoomClientVersion = "1.46";

class RoomConnection {
 public:
  /// Registers itself as the engine's connection (and, when there is none
  /// yet, as the process's current room client) until destroyed.
  RoomConnection(engine::Engine& engine, roomnet::RoomClientSettings settings);
  ~RoomConnection();
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;

  /// The connection of `engine`, or null.
  static RoomConnection* For(const engine::Engine& engine);

  /// Connects to `hostPort` and keeps it as the address of later connects.
  bool Connect(const std::string& hostPort, const std::string& appVersion = kRoomClientVersion) {
    m_address = hostPort;
    return m_client->Connect(hostPort, appVersion);
  }
  /// The room server's "host:port" for ConnectUsingSettings.
  void SetServerAddress(std::string hostPort) { m_address = std::move(hostPort); }
  const std::string& serverAddress() const { return m_address; }
  /// Connects to the stored address; false (logged) when there is none.
  bool ConnectUsingSettings(const std::string& appVersion = kRoomClientVersion);
  /// Game code that hears the room client's callbacks besides the bridge
  /// (before it); it must be removed before it goes.
  void AddListener(roomnet::RoomListener* l) { m_relay.AddListener(l); }
  void RemoveListener(roomnet::RoomListener* l) { m_relay.RemoveListener(l); }
  /// A scene load asked for by a callback waits until the callbacks are done.
  void Service(std::int64_t nowMs);

  roomnet::RoomClient& client() { return *m_client; }
  roomnet::NetworkSession& session() { return m_session; }
  engine::Engine& engine() { return m_engine; }

 private:
  engine::Engine& m_engine;
  roomnet::NetworkSession m_session;
  RoomEventRelay m_relay{m_session};
  std::string m_address;
  std::unique_ptr<roomnet::RoomClient> m_client;
};

/// The authentication values of a signed-in player: the account server's
/// session token, which a room server run with `--auth account` checks.
roomnet::AuthValues SessionAuthValues(const std::string& sessionToken);

/// The connection of the engine that runs `action`'s machine, or null.
RoomConnection* ConnectionOf(const fsm::Action& action);

/// The room client's log through DebugTool's room channel.
roomnet::Logger RoomChannelLogger();

}  // namespace ferrox::session
