#include "game/cli/play_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "game/play.h"

void AddPlayCommand(CLI::App& app) {
  struct Args {
    ferrox::game::PlayOptions options;
    bool fast = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* play = app.add_subcommand(
      "play",
      "Boot the game headless with its first scene and run it for a bounded time at a fixed frame rate, then "
      "report what happened");
  play->add_option("--seconds", args->options.seconds, "Frame time to run, in seconds")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  play->add_option("--fps", args->options.fps, "Fixed frame rate")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1000.0));
  play->add_option("--data-dir", args->options.dataDir,
                   "Writable data directory (the debug log is log/debugInfo.txt under it); default: the per-user "
                   "data directory ($XDG_DATA_HOME/ferrox or ~/.local/share/ferrox)");
  play->add_flag("--fast", args->fast, "Step frames as fast as possible instead of pacing them in real time");
  play->callback([args] {
    ferrox::game::PlayOptions options = args->options;
    options.realTime = !args->fast;
    if (!options.dataDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options.dataDir, ec);
      if (ec || !std::filesystem::is_directory(options.dataDir)) {
        std::cerr << "ferrox play: cannot use --data-dir " << options.dataDir << ": "
                  << (ec ? ec.message() : "not a directory") << "\n";
        throw CLI::RuntimeError(2);
      }
    }
    const ferrox::game::PlayReport report = ferrox::game::RunPlay(options);
    std::cout << ferrox::game::FormatPlayReport(report, options) << std::flush;
  });
}
