// `ferrox run SCENE [--frames N | --seconds S] [--fps F] [--real-time] [--scenes DIR]
//               [--data-dir DIR] [--account HOST:PORT] [--words URL]
//               [--room HOST:PORT --user-id ID --nick NICK --session TOKEN]`
//
// Runs any scene headless and prints every machine state change as it
// happens, one line each: "object/machine: from -> to (event)" (from is
// "(none)" when a machine starts). SCENE is a name in the scenes folder or
// the path of a scene file. Load errors go to standard error and make the
// exit status 2. With --room the scene's room client connects to that
// room server, frames follow the wall clock, and the bridge's log lines are
// printed too.
#include "game/cli/run_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "client/account/signin_registration.h"
#include "client/net/net_mgr.h"
#include "client/replay/match_recorder.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "client/session/room_connection.h"
#include "game/bots/client_run.h"
#include "game/cli/room_run.h"
#include "game/game_types.h"

namespace {

namespace fs = std::filesystem;

// One member per option; a new option is one more member and one more add_option.
struct RunOptions {
  std::string scene;
  int frames = 0;
  double seconds = 0;
  float fps = 60;
  bool realTime = false;
  std::string scenes;
  std::string dataDir;
  std::string account;
  std::string wordsUrl;
  RoomRunOptions room;
};

// A scene file's path names its folder and its scene; a bare name stays a name.
bool ResolveScene(RunOptions& o) {
  const fs::path given(o.scene);
  if (given.extension() != ".json" && o.scene.find('/') == std::string::npos) return true;
  if (!fs::is_regular_file(given)) {
    std::fprintf(stderr, "ferrox run: no scene file %s\n", o.scene.c_str());
    return false;
  }
  if (o.scenes.empty()) o.scenes = given.parent_path().empty() ? "." : given.parent_path().string();
  o.scene = given.stem().string();
  return true;
}

int RunScene(RunOptions o) {
  if (!ResolveScene(o)) return 2;
  std::string host;
  int port = 0;
  if (!o.account.empty() && !ferrox::bots::ParseHostPort(o.account, host, port)) {
    std::fprintf(stderr, "ferrox run: --account wants a numeric IPv4 HOST:PORT, not \"%s\"\n", o.account.c_str());
    return 2;
  }
  engine::Engine engine({.dataPath = o.dataDir});
  std::fprintf(stderr, "ferrox run: the game log is %s/log/debugInfo.txt\n", engine.app().persistentDataPath().c_str());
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
  if (!o.account.empty() || !o.wordsUrl.empty()) {
    std::string problem;
    if (!ferrox::account::ApplyDeploymentSettings(engine.scene(), host, port, o.wordsUrl, problem)) {
      std::fprintf(stderr, "ferrox run: %s\n", problem.c_str());
      return 2;
    }
  }
  const int frames = o.frames > 0 ? o.frames : static_cast<int>((o.seconds > 0 ? o.seconds : 10.0) * o.fps + 0.5);
  if (room) {
    RunRoomFrames(engine, *room, frames, o.fps);
  } else if (!o.realTime) {
    engine.RunFrames(frames, o.fps);
  } else {
    // Each frame waits for its moment on the wall clock, so that replies and
    // timers of the scene see real seconds.
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.fps));
    auto next = Clock::now();
    for (int i = 0; i < frames && !engine.app().quitRequested(); ++i) {
      engine.Step(1.0f / o.fps);
      next += frame;
      if (next < Clock::now()) next = Clock::now();
      std::this_thread::sleep_until(next);
    }
  }
  ferrox::NetMgr::instance().Shutdown();
  return 0;
}

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto opts = std::make_shared<RunOptions>();
  CLI::App* run = app.add_subcommand("run", "Run a scene headless and print its machines' state changes");
  run->add_option("SCENE", opts->scene,
                  "Scene name (NAME.json in the scenes folder) or the path of a scene file, e.g. "
                  "game/scenes/boot.json")
      ->required();
  CLI::Option* frames =
      run->add_option("--frames", opts->frames, "Number of frames to run")->check(CLI::PositiveNumber);
  run->add_option("--seconds", opts->seconds, "Seconds of frame time to run (default 10)")
      ->check(CLI::PositiveNumber)
      ->excludes(frames);
  run->add_option("--fps", opts->fps, "Frames per second of frame time (default 60)")->check(CLI::PositiveNumber);
  run->add_flag("--real-time", opts->realTime,
                "Pace the frames against the wall clock, so the scene can wait for the network and for real "
                "seconds (default: frames run back to back); on by itself with --account, --words or --room");
  run->add_option("--scenes", opts->scenes,
                  "Scenes folder (default: the scene file's folder, else $FERROX_SCENES, else game/scenes)");
  run->add_option("--data-dir", opts->dataDir,
                  "The run's writable data path; its game log is DIR/log/debugInfo.txt (default: "
                  "$XDG_DATA_HOME/ferrox, else ~/.local/share/ferrox); the path is printed on standard error");
  run->add_option("--account", opts->account, "Account server as numeric IPv4 HOST:PORT (default: the scene's)");
  run->add_option("--words", opts->wordsUrl, "Word-check URL (default: the scene's)");
  CLI::Option* room = run->add_option("--room", opts->room.room, "Room server HOST:PORT for the scene's room client");
  run->add_option("--user-id", opts->room.userId, "User id on the room server")->needs(room);
  run->add_option("--nick", opts->room.nick, "Nickname on the room server")->needs(room);
  run->add_option("--session", opts->room.session,
                  "Session token of the account server's sign-in, for a room server run with --auth account")
      ->needs(room);
  auto replays = std::make_shared<std::string>();
  run->add_option("--replays", *replays,
                  "Record each match this client runs as master to a replay file and picture in DIR (default: off)");
  run->callback([opts, replays] {
    ferrox::replay::SetRecordingFolder(*replays);
    RunOptions o = *opts;
    if (!o.account.empty() || !o.wordsUrl.empty()) o.realTime = true;
    const int rc = RunScene(o);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}
