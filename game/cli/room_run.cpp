/*
 * Connects a scene's engine to a room server and drives the two together in real time.
 * StartRoomConnection must come first: it routes the engine's log to standard output and returns
 * the connection that RunRoomFrames then services before each engine step. At the end
 * RunRoomFrames disconnects, so the connection is not meant for further frames.
 */
#include "game/cli/room_run.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "client/session/room_connection.h"
#include "client/voice/voice_network.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "roomnet/protocol.h"

std::unique_ptr<ferrox::session::RoomConnection> StartRoomConnection(engine::Engine& engine, const RoomRunOptions& o) {
  std::string host;
  std::uint16_t port = 0;
  if (!roomnet::SplitHostPort(o.room, host, port)) {
    std::fprintf(stderr, "--room: \"%s\" is not HOST:PORT\n", o.room.c_str());
    return nullptr;
  }
  // Installed before Connect, so lines logged while connecting show too. A string_view need not
  // end in a zero byte, hence the explicit length.
  engine::SetLogSink([](engine::LogLevel, std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  });
  roomnet::RoomClientSettings s;
  s.userId = o.userId;
  s.nickname = o.nick;
  if (!o.session.empty()) s.auth = ferrox::session::SessionAuthValues(o.session);
  auto conn = std::make_unique<ferrox::session::RoomConnection>(engine, s);
  if (!conn->Connect(o.room)) {
    std::fprintf(stderr, "--room: cannot connect to %s\n", o.room.c_str());
    return nullptr;
  }
  return conn;
}

void RunRoomFrames(engine::Engine& engine, ferrox::session::RoomConnection& conn, int frames, float fps) {
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  const auto start = Clock::now();
  auto next = start;
  for (int i = 0; i < frames && !engine.app().quitRequested(); ++i) {
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The goodbye loop below uses the same start and offset, so the time given to Service never
    // steps back.
    conn.Service(100000 + nowMs);
    engine.Step(1.0f / fps);
    // Advances from the planned time, not from now: after a slow frame sleep_until returns at once
    // until the schedule is caught up.
    next += frame;
    std::this_thread::sleep_until(next);
  }
  if (const auto* voice = ferrox::voice::VoiceNetwork::For(engine))
    std::printf("%s\n", ferrox::voice::VoiceCountsLine(voice->counts()).c_str());
  conn.client().Disconnect();
  // A few more turns so that the goodbye leaves before the process does.
  for (int i = 0; i < 5; ++i) {
    conn.Service(100000 + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
