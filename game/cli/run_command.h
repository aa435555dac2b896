#pragma once
// `ferrox run SCENE`: runs a scene headless and prints its machines' state changes.
namespace CLI {
class App;
}

void AddRunCommand(CLI::App& app);
