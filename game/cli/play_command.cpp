// `ferrox play`: the main job. Starts the account server and the word-check
// service on free loopback ports, runs the bot fleet as child processes,
// prints a table and exits 0 when every bot reached the ready screen.
#include "game/cli/play_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "game/bots/play_session.h"

#ifndef FERROX_SOURCE_DIR
// Without a definition from the build, the default word list becomes "./game/data/words.txt",
// which is looked up from the current directory and so depends on where the program is started.
#define FERROX_SOURCE_DIR "."
#endif

namespace {

// Follows Linux's /proc/self/exe link to the running program and drops the file name. The
// error_code overload doesn't throw: if the link can't be read, the relative path build/bin is the
// answer.
std::string OwnDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("build/bin") : exe.parent_path().string();
}

}  // namespace

void AddPlayCommand(CLI::App& app) {
  // On the heap because add_option keeps references to these members and parsing happens after
  // this function has returned. The callback's captured pointers keep them alive until then.
  auto st = std::make_shared<ferrox::bots::PlaySettings>();
  // Has to be set before --words is added, since capture_default_str copies the value of that
  // moment into the help text.
  st->wordList = std::string(FERROX_SOURCE_DIR) + "/game/data/words.txt";
  auto quiet = std::make_shared<bool>(false);
  CLI::App* play = app.add_subcommand(
      "play",
      "Start the account server and the word-check service on loopback, let 8 bot clients sign in at once, "
      "then befriend each other in pairs in the lobby and play a match, 4 against 4; report tables, the server's "
      "view and the ranking, and check that the match's numbers agree");
  play->add_option("--var-dir", st->varDir,
                   "Where the database, the service logs and each bot's data path live (created)")
      ->capture_default_str();
  play->add_option("--words", st->wordList, "Word list for the word-check service")->capture_default_str();
  play->add_option("--bin-dir", st->binDir,
                   "Where ferrox, ferrox-account-server and ferrox-words are "
                   "(default: next to this program)");
  // The range includes both ends, so 5 and 3600 are accepted and 4.9 is a parse error. The
  // callback doesn't run in that case.
  play->add_option("--timeout", st->timeoutSeconds, "Seconds the whole fleet may take to sign in")
      ->capture_default_str()
      ->check(CLI::Range(5.0, 3600.0));
  play->add_option("--client-timeout", st->clientTimeout,
                   "Seconds one client may take to sign in (the keeper, each bot); in the lobby each client may "
                   "take --lobby-timeout less 10, or this if longer")
      ->capture_default_str()
      ->check(CLI::Range(5.0, 3600.0));
  // The --no-... flags are kept as separate negatives that start false, and the callback turns
  // them into the positive settings.
  auto noLobby = std::make_shared<bool>(false);
  play->add_flag("--no-lobby", *noLobby, "Stop once the bots are signed in");
  play->add_option("--lobby-timeout", st->lobbyTimeout, "Seconds the whole fleet may take in the lobby")
      ->capture_default_str()
      ->check(CLI::Range(15.0, 3600.0));
  auto noTeams = std::make_shared<bool>(false);
  play->add_flag("--no-teams", *noTeams, "Stop after the lobby (and the forged-token check)");
  play->add_option("--team-timeout", st->teamTimeout,
                   "Seconds the whole fleet may take from signing in again to the match room as teams")
      ->capture_default_str()
      ->check(CLI::Range(15.0, 3600.0));
  play->add_option("--bots", st->bots, "Bots in the fleet (the demo's eight, then bot09, bot10, ...)")
      ->capture_default_str()
      ->check(CLI::Range(2, 240));
  auto noMatch = std::make_shared<bool>(false);
  play->add_flag("--no-match", *noMatch, "Stop after the lobby, without a match");
  // A reference into *st, not a copy: the options below write through it, and the callback later
  // copies the whole of *st with these values in it.
  ferrox::bots::MatchRules& mr = st->matchRules;
  play->add_option("--matches", mr.matches, "Matches at once, each in its own room; the bots are dealt out among them")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  play->add_option("--round-seconds", mr.roundSeconds, "The round's time limit, seconds")
      ->capture_default_str()
      ->check(CLI::Range(10.0, 3600.0));
  play->add_option("--kill-limit", mr.killLimit, "Kills of one side that end the round at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  // The match is exact, so "Hard" is refused while "hard" passes.
  play->add_option("--level", mr.level, "The fight bots' difficulty")
      ->capture_default_str()
      ->check(CLI::IsMember({"easy", "normal", "hard"}));
  play->add_flag("--no-progress", *quiet, "No progress line");
  play->callback([st, quiet, noLobby, noTeams, noMatch] {
    // Works on a copy, so the derived values below never flow back into the storage the options
    // are bound to.
    ferrox::bots::PlaySettings settings = *st;
    // Each flag is inverted by itself. With --no-lobby alone, teams and match are still handed
    // over as true, so what one skipped stage means for the later ones is left to RunPlay.
    settings.lobby = !*noLobby;
    settings.teams = !*noTeams;
    settings.match = !*noMatch;
    // Resolved here and not as an option default, so an empty --bin-dir also ends up as the
    // program's own folder.
    if (settings.binDir.empty()) settings.binDir = OwnDirectory();
    settings.progress = !*quiet;
    const int rc = ferrox::bots::RunPlay(settings, std::cout, std::cerr);
    // The callback returns nothing, so a failure leaves by exception with rc as its exit code.
    // Without the throw, main would go on to return 0.
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}
