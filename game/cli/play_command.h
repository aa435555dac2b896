#pragma once

namespace CLI {
class App;
}

/// `ferrox play`: runs the main job.
void AddPlayCommand(CLI::App& app);
