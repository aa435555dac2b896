#pragma once
// A room server on loopback and two players of it: this client ("alice",
// through the engine's room connection, so its scenes see the room) and
// another player ("bob", a bare room client whose listener the test brings).
// Server, both clients and the engine are pumped frame by frame on one
// manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/session/room_connection.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "game/game_types.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game::test {

struct TwoClientRoom {
  /// `scratch` names the engine's data folder; without `other` there is no
  /// second player. Call Start() before anything else.
  TwoClientRoom(const std::string& scratch, roomnet::RoomListener* other, std::int64_t frameMs = 10)
      : server(ServerSettings(), nullptr),
        eng(EngineAt(scratch)),
        conn(eng, Player("u-alice", "alice")),
        bob(other ? std::make_unique<roomnet::RoomClient>(*other, Player("u-bob", "bob")) : nullptr),
        frameMs(frameMs) {
    RegisterGameTypes();
  }

  bool Start() { return server.Start(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server.port()); }

  /// Frames of `frameMs` until `done` holds, `frames` at the most.
  bool Pump(const std::function<bool()>& done, int frames = 2000) {
    for (int i = 0; i < frames && !done(); ++i) {
      now += frameMs;
      server.Service(now);
      if (bob) bob->Service(now);
      conn.Service(now);
      eng.Step(float(frameMs) / 1000.0f);
      server.Service(now);
    }
    return done();
  }

  /// Both connected and in `room`: alice creates it, bob joins.
  testing::AssertionResult BothIn(const std::string& room, int frames = 2000) {
    if (!bob) return testing::AssertionFailure() << "made without a second player";
    if (!conn.Connect(Address())) return testing::AssertionFailure() << "alice cannot connect";
    if (!bob->Connect(Address(), session::kRoomClientVersion))
      return testing::AssertionFailure() << "bob cannot connect";
    if (!Pump([&] { return conn.client().isConnectedAndReady() && bob->isConnectedAndReady(); }, frames))
      return testing::AssertionFailure() << "not both connected";
    if (!conn.client().JoinOrCreateRoom(room, {}))
      return testing::AssertionFailure() << "alice cannot ask for " << room;
    if (!Pump([&] { return conn.client().inRoom(); }, frames))
      return testing::AssertionFailure() << "alice not in " << room;
    if (!bob->JoinRoom(room)) return testing::AssertionFailure() << "bob cannot ask for " << room;
    if (!Pump([&] { return bob->inRoom(); }, frames)) return testing::AssertionFailure() << "bob not in " << room;
    return testing::AssertionSuccess();
  }

  /// Builds the shipped scene `name` and loads it; the build's errors and warnings.
  engine::data::SceneBuildResult LoadScene(const std::string& name) {
    engine::data::SceneBuildResult result;
    eng.RegisterScene(name, [&](engine::Scene& s) { result = library.Build(s, name); });
    eng.LoadScene(name);
    return result;
  }

  /// The match scene's spawning machine.
  fsm::Fsm* Spawner() { return eng.scene().Find("Spawn")->GetComponent<fsm::Fsm>(); }
  /// The own role that machine spawned (its variable "me"), null before.
  engine::GameObject* OwnRole() { return Spawner()->machine().Variables().Find("me")->As<fsm::GameObjectRef>()->Get(); }

  roomserver::RoomServer server;
  engine::data::SceneLibrary library{FERROX_SOURCE_DIR "/game/scenes"};
  engine::Engine eng;
  session::RoomConnection conn;
  std::unique_ptr<roomnet::RoomClient> bob;  ///< none without `other`
  std::int64_t now = 90000;
  std::int64_t frameMs;

 private:
  static roomserver::RoomServerSettings ServerSettings() {
    roomserver::RoomServerSettings s;
    s.host = "127.0.0.1";
    s.port = 0;
    return s;
  }
  static engine::EngineSettings EngineAt(const std::string& scratch) {
    return {.dataPath = ferrox::test::ScratchPath(scratch).string()};
  }
  static roomnet::RoomClientSettings Player(const std::string& userId, const std::string& nickname) {
    roomnet::RoomClientSettings s;
    s.userId = userId;
    s.nickname = nickname;
    return s;
  }
};

}  // namespace ferrox::game::test
