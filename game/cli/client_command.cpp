// `ferrox client --bot NAME [--data-dir D] [--account HOST:PORT] [--words URL] [--replays DIR]
//                [--room HOST:PORT --team leader|member --team-partner NICK] [--match]`
//
// Runs one headless client with a bot at the controls to the boot scene's
// ready screen (and on, with --friend-id to the lobby, with --team into a
// match room, with --match through a match) and prints one JSON line with
// what it reached. Exit status 0 when ready, 1 when the bot gave up, 2 for
// bad options.
#include "game/cli/client_command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "client/replay/match_recorder.h"
#include "game/bots/client_run.h"

using ferrox::bots::MatchPlan;

// Binds the options to fields of one shared ClientOptions, which the callback's copy of the
// pointer keeps alive until parsing, after this function has returned. The needs() links form
// chains: --level needs --match, which needs --room, so a stray option is refused at parsing and
// not silently ignored.
void AddClientCommand(CLI::App& app) {
  auto o = std::make_shared<ferrox::bots::ClientOptions>();
  CLI::App* cmd = app.add_subcommand("client",
                                     "Run one headless client with a bot playing it to the ready screen (with "
                                     "--friend-id on through the lobby); prints one JSON line");
  cmd->add_option("--bot", o->bot, "The bot's name (its account name is derived from it)")->required();
  cmd->add_option("--data-dir", o->dataDir,
                  "The client's writable data path: the bot's memory and log/debugInfo.txt (default: var/bots/NAME)");
  cmd->add_option("--account", o->account, "Account server as numeric IPv4 HOST:PORT (default: the scene's)");
  cmd->add_option("--words", o->wordsUrl, "Word-check URL (default: the scene's)");
  cmd->add_option("--nick", o->nick, "The nickname the bot settles on (default: its name)");
  cmd->add_option("--try-nick", o->tryNicks, "A nickname to try first (repeatable, tried in order)");
  // capture_default_str shows the value the field holds at this moment, so the default is kept in
  // one place, ClientOptions. Both ends of the range are allowed.
  cmd->add_option("--timeout", o->timeoutSeconds, "Give up after this many seconds of wall time")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 3600.0));
  cmd->add_option("--fps", o->fps, "Frames per second")->capture_default_str()->check(CLI::Range(1.0, 1000.0));
  cmd->add_option("--scenes", o->scenesDir, "Scenes folder (default: $FERROX_SCENES, else game/scenes)");
  cmd->add_option("--scene", o->scene, "First scene")->capture_default_str();
  // The handle is kept because the friend options below name it in needs(). That covers one
  // direction, no nickname without an id; the callback checks the other.
  auto* friendId =
      cmd->add_option("--friend-id", o->friendId, "Go on to the lobby and befriend the player with this account id");
  cmd->add_option("--friend-nick", o->friendNick, "That player's nickname, as the lists show it")->needs(friendId);
  cmd->add_flag("--applicant", o->applicant, "Send the friend application (else wait for it and agree)")
      ->needs(friendId);
  cmd->add_option("--bad-word-text", o->badWordText, "First message to try, expected to be refused")->needs(friendId);
  cmd->add_flag("--unfriend", o->unfriend, "Remove the friend at the end (with --applicant)")->needs(friendId);
  auto* room =
      cmd->add_option("--room", o->room,
                      "Room server as numeric IPv4 HOST:PORT; the lobby connects to it as the signed-in player, with "
                      "the session token of its sign-in");
  // The role must match exactly, so "Leader" is refused. TeamArgs passes these same two words.
  auto* team = cmd->add_option("--team", o->teamRole,
                               "Go on from the lobby into a match room with a team, as \"leader\" (opens the team room "
                               "and starts matchmaking) or \"member\" (joins it and follows); needs --room")
                   ->check(CLI::IsMember({"leader", "member"}));
  cmd->add_option("--team-partner", o->teamPartnerNick,
                  "Leader: the friend it invites (its nickname) and waits for; member: whose invitation it accepts")
      ->needs(team);
  // In a run with several teams this is the all-in file that TeamPacer::Look creates once enough
  // players sit in match rooms at the same time.
  cmd->add_option("--team-stay-until", o->teamStayUntil,
                  "In the match scene, count the team step done only once this file exists (so that every team "
                  "is seen in the match room together)")
      ->needs(team);
  cmd->add_flag("--team-free-join", o->teamFreeJoin,
                "Without invitations: the leader opens its team room to anyone, the member joins an open one at "
                "random")
      ->needs(team);
  // Names the match-open file of TeamPacer. TeamArgs leaves the option out for the first leader,
  // whose room brings that file about.
  cmd->add_option("--match-after", o->matchAfterFile,
                  "Leader: start matchmaking only once this file exists (so that the first team's match room is "
                  "open and later teams find it)")
      ->needs(team);
  auto* match = cmd->add_flag("--match", o->match,
                              "Fight a match: with --team after the team brings the bot into its match room, else "
                              "from the ready screen straight into the match scene; then read the ranking in the "
                              "lobby (the line gets \"match\")")
                    ->needs(room);
  // A reference into the shared options, so what is parsed below lands in the same object that the
  // callback copies.
  MatchPlan& mp = o->matchPlan;
  cmd->add_option("--match-room", mp.room, "Name of the match room to join (default: the scene's, \"match\")")
      ->needs(match);
  cmd->add_option("--level", mp.level, "The fight bot's difficulty: easy, normal or hard")
      ->capture_default_str()
      ->check(CLI::IsMember({"easy", "normal", "hard"}))
      ->needs(match);
  cmd->add_option("--seed", mp.seed, "The fight bot's random seed")->capture_default_str()->needs(match);
  // This and the next three options show no default in the help, unlike --level and --seed,
  // because capture_default_str is not called for them.
  cmd->add_option("--kill-limit", mp.killLimit, "Room setting if this client is the master: kills that end the round")
      ->check(CLI::Range(1, 10000))
      ->needs(match);
  cmd->add_option("--time-limit", mp.timeLimit, "Room setting: seconds of the round")
      ->check(CLI::Range(1.0, 86400.0))
      ->needs(match);
  cmd->add_option("--warm-up", mp.warmUp, "Room setting: seconds of warm-up before the round")
      ->check(CLI::Range(0.0, 600.0))
      ->needs(match);
  cmd->add_option("--expected-players", mp.expectedPlayers,
                  "Room setting: the gathering ends once this many players are in")
      ->check(CLI::Range(0, 255))
      ->needs(match);
  cmd->add_option("--match-timeout", mp.matchTimeout, "Seconds from the match room to the lobby at most")
      ->capture_default_str()
      ->check(CLI::Range(10.0, 86400.0))
      ->needs(match);
  // Kept apart from ClientOptions because it goes to the recorder and not to RunClient; the
  // callback has to hold this pointer as well.
  auto replays = std::make_shared<std::string>();
  cmd->add_option("--replays", *replays,
                  "Record each match this client runs as master to a replay file and picture in DIR (default: off)");
  // Runs once the command line has been parsed. The recording folder is set before the client
  // starts, so that it is in place for the client's matches; an empty name leaves recording off.
  cmd->callback([o, replays] {
    ferrox::replay::SetRecordingFolder(*replays);
    // The default folder is filled into a copy, so the parsed options stay as the user gave them.
    ferrox::bots::ClientOptions options = *o;
    // Depends on the bot's name, so it cannot be a fixed default: --bot ada gives var/bots/ada,
    // relative to the working directory.
    if (options.dataDir.empty()) options.dataDir = "var/bots/" + options.bot;
    // needs() cannot express this direction, since --friend-id is valid by itself as far as the
    // parser knows.
    if (!options.friendId.empty() && options.friendNick.empty())
      throw CLI::ValidationError("--friend-nick", "is needed with --friend-id");
    // The report goes to standard output and the error stream is handed over separately, so a
    // caller can read the JSON line by itself. The callback returns nothing, so a status other
    // than 0 leaves as an exception.
    const int rc = ferrox::bots::RunClient(options, std::cout, std::cerr);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}
