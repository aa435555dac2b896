#pragma once
// `ferrox replay FILE`: serves a page on loopback that plays a recorded match.
namespace CLI {
class App;
}

void AddReplayCommand(CLI::App& app);
