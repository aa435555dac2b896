#pragma once
// The command-line conventions every executable keeps: an unknown option is
// named as unknown before anything else is said about the command line, and
// every usage error exits 2 (help exits 0). A command's own failure, thrown
// from its callback as CLI::RuntimeError(status), keeps its status.
#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>
#include <optional>
#include <string>

namespace ferrox::cli {

inline constexpr int kUsageError = 2;

/// The first argument that looks like an option and that neither `app`
/// nor the subcommands it selects (with their parents) know; "" if none.
inline std::string UnknownOption(CLI::App& app, int argc, const char* const* argv) {
  CLI::App* current = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.') {
      const auto subs = current->get_subcommands([&](CLI::App* sub) { return sub->check_name(arg); });
      if (!subs.empty()) current = subs.front();
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    bool known = false;
    for (CLI::App* a = current; a && !known; a = a->get_parent()) known = a->get_option_no_throw(name) != nullptr;
    if (!known) return name;
  }
  return {};
}

/// Parses `argv` into `app` (running the chosen command's callback). Returns
/// the exit status when the program should stop now (help, a usage error,
/// a command's own status), nothing when it should go on.
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  std::string program = app.get_name();
  if (program.empty() && argc > 0) {
    program = argv[0];
    program = program.substr(program.rfind('/') + 1);
  }
  if (const std::string bad = UnknownOption(app, argc, argv); !bad.empty()) {
    std::cerr << program << ": unknown option " << bad << " (see --help)\n";
    return kUsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) { return e.get_exit_code(); } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  return std::nullopt;
}

}  // namespace ferrox::cli
