#pragma once
// `ferrox actions`: the machine action types scenes can use.
namespace CLI {
class App;
}

void AddActionsCommand(CLI::App& app);
