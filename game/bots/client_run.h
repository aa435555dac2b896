#pragma once
// `ferrox client`: one headless game client with a bot at the controls. It
// loads the boot scene, points it at the given services, lets the bot play
// to the ready screen and reports what it reached as one JSON line.

#include <iosfwd>
#include <string>
#include <vector>

#include "game/bots/match_play.h"

namespace ferrox::bots {

/// Where a client got to: the "status" of its JSON line.
enum class BotStatus { Failed, Ready };

/// The JSON line's spelling: "ready" or "failed".
const char* BotStatusText(BotStatus status);

struct ClientOptions {
  std::string bot;                    ///< the bot's name
  std::string dataDir;                ///< its own writable data path
  std::string account;                ///< account server HOST:PORT; empty keeps the scene's
  std::string wordsUrl;               ///< word-check URL; empty keeps the scene's
  std::string nick;                   ///< the nickname it settles on (default: its name)
  std::vector<std::string> tryNicks;  ///< nicknames it tries first
  std::string scenesDir;              ///< empty: the default scenes folder
  std::string scene = "boot";
  double timeoutSeconds = 60;  ///< whole run, wall clock
  // With a friend named, the bot goes on from the ready screen to the lobby
  // and plays the friend screens with that player.
  std::string friendId;     ///< the friend's account id
  std::string friendNick;   ///< the friend's nickname
  bool applicant = false;   ///< applies to the friend (else agrees to its application)
  std::string badWordText;  ///< first message tried, expected to be refused
  bool unfriend = false;    ///< removes the friend at the end
  // With a room server the lobby connects to it; with a team role the bot goes
  // on from the lobby into a match room with its team (after the friend
  // screens, when a friend is named too).
  std::string room;             ///< room server HOST:PORT; empty: the game has no room connection
  std::string teamRole;         ///< "leader", "member" or empty (no team)
  std::string teamPartnerNick;  ///< leader: whom it invites; member: whose invitation it accepts
  bool teamFreeJoin = false;    ///< an open team room (leader) or a random join of one (member)
  std::string matchAfterFile;   ///< leader: starts matchmaking once this file exists
  std::string teamStayUntil;    ///< the team brain ends, in the match scene, once this file exists
  double fps = 60;
  // With `match` the bot fights a match (`matchPlan`): after the team brings
  // it into the match room, or without a team straight from the ready screen
  // into the match scene, which joins its room.
  bool match = false;
  MatchPlan matchPlan;
};

/// Splits "HOST:PORT" with a numeric IPv4 host; false when it is not one.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

/// Runs the client; prints the JSON line to `out`, problems to `err`.
/// Returns 0 when the bot reached the ready screen (and, with a friend, went
/// through the friend screens; with a team, reached the match room; with a
/// match, played it and read the ranking in the lobby), 1 when it gave up or
/// timed out, 2 for bad options or a scene that does not load.
int RunClient(const ClientOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ferrox::bots
