// The `ferrox` executable: one subcommand per file under game/cli/.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/command_line.h"
#include "game/cli/actions_command.h"
#include "game/cli/client_command.h"
#include "game/cli/play_command.h"
#include "game/cli/replay_command.h"
#include "game/cli/run_command.h"

int main(int argc, char** argv) {
  CLI::App app{"Ferrox: a WWII multiplayer first-person shooter client, run headless"};
  // At most one subcommand; an unknown word is reported by name.
  app.require_subcommand(0, 1);

  AddPlayCommand(app);
  AddClientCommand(app);
  AddRunCommand(app);
  AddActionsCommand(app);
  AddReplayCommand(app);

  app.footer(
      "\nExit status: 0 done; 1 the command failed (a bot did not get through); 2 bad options or input, or "
      "(ferrox play) the services could not start; 130 (ferrox play) interrupted.");

  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  if (app.get_subcommands().empty()) {
    std::cerr << "A subcommand is required.\n" << app.help();
    return ferrox::cli::kUsageError;
  }
  return 0;
}
