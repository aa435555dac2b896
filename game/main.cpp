// The `ferrox` executable: one subcommand per file under game/cli/.
#include <CLI/CLI.hpp>

#include <iostream>

#include "game/cli/actions_command.h"
#include "game/cli/client_command.h"
#include "game/cli/play_command.h"
#include "game/cli/run_command.h"

int main(int argc, char** argv) {
  CLI::App app{"Ferrox: a WWII multiplayer first-person shooter client, run headless"};
  // At most one subcommand; an unknown word is reported by name.
  app.require_subcommand(0, 1);

  AddPlayCommand(app);
  AddClientCommand(app);
  AddRunCommand(app);
  AddActionsCommand(app);

  CLI11_PARSE(app, argc, argv);
  if (app.get_subcommands().empty()) {
    std::cerr << "A subcommand is required.\n" << app.help();
    return 2;
  }
  return 0;
}
