#pragma once
// `ferrox client --bot NAME`: one headless client played by a bot.
namespace CLI {
class App;
}

void AddClientCommand(CLI::App& app);
