// `ferrox run SCENE [--frames N | --seconds S] [--fps F] [--scenes DIR]
//                   [--room HOST:PORT --user-id ID --nick NICK]`
//
// Runs any scene headless and prints every machine state change as it
// happens, one line each: "object/machine: from -> to (event)" (from is
// "(none)" when a machine starts). Load errors go to standard error and make
// the exit status 2. With --room the scene's room client connects to that
// room server, frames follow the wall clock, and the bridge's log lines are
// printed too.
#include "game/cli/run_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "game/cli/room_run.h"
#include "client/session/room_connection.h"
#include "game/game_types.h"

namespace {

struct RunOptions {
  std::string scene;
  int frames = 0;
  double seconds = 0;
  float fps = 60;
  std::string scenes;
  RoomRunOptions room;
};

int RunScene(const RunOptions& o) {
  engine::Engine engine;
  ferrox::game::RegisterGameTypes();  // any scene of the game: its components and actions too
  engine::data::SceneLibrary library(o.scenes.empty() ? engine::data::SceneLibrary::DefaultFolder() : o.scenes);

  std::vector<std::string> errors;
  fsm::LoadProjectFile(library.folder() + "/" + engine::data::kProjectFile, fsm::Runtime::Instance(), errors);
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!errors.empty()) return 2;
  if (!library.Has(o.scene)) {
    std::fprintf(stderr, "no scene \"%s\" in %s\n", o.scene.c_str(), library.folder().c_str());
    return 2;
  }

  fsm::Runtime::Instance().AddStateListener(
      [](const fsm::Machine& m, std::string_view from, std::string_view to, std::string_view event) {
        const std::string label = m.Label();
        std::printf("%s: %.*s -> %.*s (%.*s)\n", label.c_str(), from.empty() ? 6 : static_cast<int>(from.size()),
                    from.empty() ? "(none)" : from.data(), static_cast<int>(to.size()), to.data(),
                    static_cast<int>(event.size()), event.data());
        std::fflush(stdout);
      });

  bool firstOk = true;
  bool first = true;
  for (const auto& name : library.SceneNames()) {
    engine.RegisterScene(name, [library, name, &first, &firstOk](engine::Scene& scene) {
      auto result = library.Build(scene, name);
      if (first) firstOk = result.ok();
      first = false;
    });
  }
  std::unique_ptr<ferrox::session::RoomConnection> room;
  if (!o.room.room.empty() && !(room = StartRoomConnection(engine, o.room))) return 2;
  engine.LoadScene(o.scene);
  if (!firstOk) return 2;
  if (room)
    RunRoomFrames(engine, *room, o.frames > 0 ? o.frames : static_cast<int>((o.seconds > 0 ? o.seconds : 10.0) * o.fps),
                  o.fps);
  else if (o.frames > 0)
    engine.RunFrames(o.frames, o.fps);
  else
    engine.RunFor(o.seconds > 0 ? o.seconds : 10.0, o.fps);
  return 0;
}

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto opts = std::make_shared<RunOptions>();
  CLI::App* run = app.add_subcommand("run", "Run a scene headless and print its machines' state changes");
  run->add_option("SCENE", opts->scene, "Scene name: NAME.json in the scenes folder")->required();
  CLI::Option* frames =
      run->add_option("--frames", opts->frames, "Number of frames to run")->check(CLI::PositiveNumber);
  run->add_option("--seconds", opts->seconds, "Seconds of frame time to run (default 10)")
      ->check(CLI::PositiveNumber)
      ->excludes(frames);
  run->add_option("--fps", opts->fps, "Frames per second of frame time (default 60)")->check(CLI::PositiveNumber);
  run->add_option("--scenes", opts->scenes, "Scenes folder (default: $FERROX_SCENES, else game/scenes)");
  CLI::Option* room = run->add_option("--room", opts->room.room, "Room server HOST:PORT for the scene's room client");
  run->add_option("--user-id", opts->room.userId, "User id on the room server")->needs(room);
  run->add_option("--nick", opts->room.nick, "Nickname on the room server")->needs(room);
  run->callback([opts] {
    const int rc = RunScene(*opts);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}
