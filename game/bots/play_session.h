#pragma once
// The main job behind `ferrox play`: start the account server and the
// word-check service on free loopback ports, run a fleet of bot clients as
// child processes at once, report a table, stop the services.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/bots/client_run.h"

namespace ferrox::bots {

struct FleetMember {
  std::string name;
  std::string nick;                    ///< the nickname it settles on
  std::vector<std::string> nickTries;  ///< names it tries first, expected to be refused
};

/// A table column taken from the client's JSON line: a string or number under
/// `key`, or at a JSON pointer when `key` starts with "/".
struct ExtraColumn {
  std::string header;
  std::string key;
};

/// The match phase: every bot of the fleet plays, in `matches` rooms at once.
struct MatchRules {
  int matches = 1;           ///< matches at once, each in its own room
  int killLimit = 25;        ///< a side with this many kills wins at once
  double roundSeconds = 90;  ///< the round's time limit
  double warmUp = 5;
  std::string level = "normal";  ///< the fight bots' difficulty
};

struct PlaySettings {
  std::string binDir;  ///< where ferrox, ferrox-account-server and ferrox-words are
  std::string varDir = "var";
  std::string wordList;                   ///< word file for ferrox-words
  double timeoutSeconds = 120;            ///< for the whole fleet
  double clientTimeout = 60;              ///< handed to each client
  bool progress = true;                   ///< the one-line progress display
  std::vector<ExtraColumn> extraColumns;  ///< shown in the table from each client's JSON line
  bool lobby = true;                      ///< after signing in, the bots befriend each other in pairs
  double lobbyTimeout = 180;              ///< for the whole fleet in the lobby
  bool teams = true;                      ///< after the lobby, the pairs go into a match room as teams
  double teamTimeout = 90;                ///< for the whole fleet from signing in to the match room
  int bots = 8;                           ///< the fleet's size: the demo's eight, then "bot09"...
  bool match = true;                      ///< after the lobby, the fleet plays a match
  MatchRules matchRules;
};

/// One finished (or abandoned) client, from its JSON line.
struct BotResult {
  std::string bot;
  BotStatus status = BotStatus::Failed;
  std::string account;
  std::string path;
  std::string nick;
  std::string nickOutcome;
  std::string failure;
  double seconds = 0;
  nlohmann::json line;  ///< the whole JSON line, for columns added by later screens
  std::string uid;      ///< the account id, as the ready screen shows it
};

/// The eight bots of the demo. Some try `takenNick` (held by the keeper) or
/// a name with `listedWord` first. Empty arguments leave those tries out.
std::vector<FleetMember> DemoFleet(const std::string& takenNick, const std::string& listedWord);
/// The first `size` of the demo fleet, then plain bots ("bot09", nickname "Bot09", ...).
std::vector<FleetMember> Fleet(std::size_t size, const std::string& takenNick, const std::string& listedWord);

/// The first word of a word file that makes a valid nickname when "王" is
/// appended (so the only reason to refuse it is the word itself); "" if none.
std::string PickListedWord(const std::string& wordFile);

/// The wall clock the phases wait on: when a time-out has passed, and the
/// pause between two looks at the children. Tests step their own.
class PlayClock {
 public:
  virtual ~PlayClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

/// The machine's steady clock, pausing for real.
PlayClock& SteadyPlayClock();

/// Runs everything; prints progress and the table to `out`, problems to
/// `err`. Returns 0 when every bot reached the ready screen (and, with the
/// lobby, went through its friend screens), 1 when one did not, 2 when the
/// services cannot start, 130 when interrupted.
int RunPlay(const PlaySettings& settings, std::ostream& out, std::ostream& err, PlayClock& clock = SteadyPlayClock());

/// Parses one `ferrox client` JSON line; false when it is not one.
bool ParseBotResult(const std::string& line, BotResult& result);

/// The results as an aligned text table (columns counted in display width).
/// The extra columns (if any) go between "nickname outcome" and "seconds".
std::string FormatTable(const std::vector<BotResult>& results, const std::vector<ExtraColumn>& extra = {});

/// One client's stretch of one phase, in seconds since the run began.
struct PhaseSpan {
  std::string bot;
  std::string phase;  ///< "keeper", "signing in", "lobby", "teams", "match"
  double start = 0;
  double end = 0;
};

/// A text picture of the spans, one line per bot: a bar over the run's
/// length (# signing in, = lobby, + teams, * match) and the times in figures.
std::string FormatTimeline(const std::vector<PhaseSpan>& spans, std::size_t width = 60);

}  // namespace ferrox::bots
