// `ferrox actions [--category TEXT]`: every machine action type the game
// registers, grouped by category, with its tooltip and parameters.
#include "game/cli/actions_command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "fsm/action_registry.h"
#include "game/game_types.h"

// Parsing happens after this function returns, so the callback's copy of the shared pointer keeps
// the option's string alive.
void AddActionsCommand(CLI::App& app) {
  auto category = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("actions", "List the machine action types scenes can use, by category");
  cmd->add_option("--category", *category, "Only the category with exactly this name");
  cmd->callback([category] {
    // Must come before List(), which reads the registry this fills.
    ferrox::game::RegisterGameTypes();
    std::string current;
    bool any = false;
    for (const fsm::ActionInfo* info : fsm::ActionRegistry::Instance().List()) {
      if (!category->empty() && info->category != *category) continue;
      // A heading is due when the category differs from the previous entry's, so grouping relies
      // on List() keeping a category together. `any` makes the first heading appear even for an
      // empty category, which equals the initial `current`.
      if (!any || info->category != current) {
        current = info->category;
        std::cout << (any ? "\n" : "") << (current.empty() ? "(no category)" : current) << "\n";
      }
      any = true;
      std::cout << "  " << info->type;
      if (!info->tooltip.empty()) std::cout << "  -- " << info->tooltip;
      std::cout << "\n    ";
      const auto params = fsm::ActionRegistry::Describe(*info);
      if (params.empty()) std::cout << "(no parameters)";
      for (std::size_t i = 0; i < params.size(); ++i)
        std::cout << (i ? ", " : "") << params[i].name << " (" << params[i].type << ")";
      std::cout << "\n";
    }
    // The exception carries exit status 1 to the code that runs the parser.
    if (!any) {
      std::cerr << "ferrox actions: no category \"" << *category << "\"\n";
      throw CLI::RuntimeError(1);
    }
  });
}
