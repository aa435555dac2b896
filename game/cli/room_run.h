#pragma once
// `ferrox run SCENE --room HOST:PORT --user-id ID --nick NICK`: the scene's
// room connection, and frames paced by the wall clock so that the room server
// and the other players are served while the scene runs.
#include <memory>
#include <string>

namespace engine {
class Engine;
}
namespace ferrox::session {
class RoomConnection;
}

struct RoomRunOptions {
  std::string room;  ///< HOST:PORT; empty: no room connection
  std::string userId;
  std::string nick;
  std::string session;  ///< the account server's session token; the room server may require it
};

/// Makes the engine's room connection and starts connecting (the scene's
/// machines decide what to create or join); also sends the engine's console,
/// where the bridge writes, to standard output. Null, with a message on
/// standard error, for a bad address.
std::unique_ptr<ferrox::session::RoomConnection> StartRoomConnection(engine::Engine& engine, const RoomRunOptions& o);
/// Runs `frames` frames at `fps` against the wall clock, servicing the room client before each.
void RunRoomFrames(engine::Engine& engine, ferrox::session::RoomConnection& conn, int frames, float fps);
