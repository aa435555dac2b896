// `ferrox replay [FILE] [--port N] [--seconds S] [--png OUT]`: serves the
// page that plays FILE (by default the newest recording) on 127.0.0.1 and
// prints its address; with --png it writes the match's picture instead and
// exits.
#include "game/cli/replay_command.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "client/replay/match_picture.h"
#include "client/replay/replay_reader.h"
#include "client/replay/replay_server.h"
#include "game/bots/stop_signals.h"

namespace {

// Filled by the option parser; these initial values hold for options that are not given. An empty
// file means "pick the newest", and an empty png means "serve the page".
struct ReplayOptions {
  std::string file;
  std::string folder = "var/replays";
  int port = 0;
  double seconds = 0;
  std::string png;
  int width = 800;
};

// The newest *.replay in `folder`, or "".
std::string Newest(const std::string& folder) {
  // With the error_code overload a folder that can't be opened gives an empty range, so the result
  // is "" and the caller reports it.
  std::error_code ec;
  std::filesystem::path best;
  std::filesystem::file_time_type bestTime{};
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".replay") continue;
    const auto t = e.last_write_time(ec);
    // The first candidate is taken whatever its time, because a zero bestTime need not lie before
    // real file times. Equal times are settled by the greater path: of a.replay and b.replay
    // written at the same instant, b.replay wins, whatever order the folder is listed in.
    if (best.empty() || t > bestTime || (t == bestTime && e.path() > best)) best = e.path(), bestTime = t;
  }
  return best.string();
}

// Takes the options by value so that it can fill in the file name. Failures leave as
// CLI::RuntimeError: 2 when there is no readable replay, 1 when the picture or the server fails.
void RunReplay(ReplayOptions o) {
  std::string error;
  if (o.file.empty()) {
    o.file = Newest(o.folder);
    if (o.file.empty()) {
      std::cerr << "ferrox replay: no FILE given and no .replay file in " << o.folder << "\n";
      throw CLI::RuntimeError(2);
    }
  }
  // Read before the mode is chosen: a bad file is refused early for both modes, and the summary
  // has its numbers.
  auto replay = ferrox::replay::ReadReplayFile(o.file, error);
  if (!replay) {
    std::cerr << "ferrox replay: " << error << "\n";
    throw CLI::RuntimeError(2);
  }
  std::cout << "replay: " << o.file << ": " << replay->players.size() << " players, " << replay->frames.size()
            << " pose frames, " << replay->Duration() << " s\n";
  // A recording that was cut short is still used; this is a notice, not a failure.
  if (!replay->stopped.empty()) std::cout << "replay: the file ends early (" << replay->stopped << ")\n";
  // Picture mode returns before the server is made, so --port and --seconds have no effect
  // together with --png.
  if (!o.png.empty()) {
    if (!ferrox::replay::WriteMatchPicture(*replay, o.png, error, {.width = o.width})) {
      std::cerr << "ferrox replay: " << error << "\n";
      throw CLI::RuntimeError(1);
    }
    std::cout << "replay: picture written to " << o.png << "\n";
    return;
  }
  ferrox::replay::ReplayServer server;
  // The server gets the path, not the replay parsed above.
  if (!server.Start(o.file, o.port, error)) {
    std::cerr << "ferrox replay: " << error << "\n";
    throw CLI::RuntimeError(1);
  }
  ferrox::bots::StopSignals stop;
  // std::endl flushes, so the address shows at once even when output goes to a pipe; nothing more
  // is printed until the server stops.
  std::cout << "replay: serving at " << server.Address() << " (Ctrl-C stops)" << std::endl;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
  // Polls every 50 ms, so a stop request or the deadline is noticed up to about that much late.
  // With --seconds 2 the loop sleeps roughly 40 times; with 0 the deadline is ignored.
  while (!ferrox::bots::StopSignals::Requested() && (o.seconds <= 0 || std::chrono::steady_clock::now() < until))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  std::cout << "replay: stopped" << std::endl;
}

}  // namespace

void AddReplayCommand(CLI::App& app) {
  // Shared with the callback, because parsing writes into it after this function has returned.
  auto o = std::make_shared<ReplayOptions>();
  CLI::App* cmd = app.add_subcommand("replay", "Serve a page on loopback that plays a recorded match");
  cmd->add_option("file", o->file, "The replay file (default: the newest in --replays)");
  cmd->add_option("--replays", o->folder, "Where recordings are looked for without FILE")->capture_default_str();
  cmd->add_option("--port", o->port, "Port on 127.0.0.1 (0: any free one)")->check(CLI::Range(0, 65535));
  cmd->add_option("--seconds", o->seconds, "Stop serving after this long (0: until Ctrl-C)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--png", o->png, "Write the match's picture (map, paths, deaths) to this PNG file and exit");
  cmd->add_option("--width", o->width, "The picture's width in pixels")->check(CLI::Range(16, 8192));
  cmd->callback([o] { RunReplay(*o); });
}
