#pragma once
// The main job behind `ferrox play`: start the account server and the
// word-check service on free loopback ports, run a fleet of bot clients as
// child processes at once, report a table, stop the services.

#include <iosfwd>
#include <string>
#include <vector>

namespace ferrox::bots {

struct BotSpec {
  std::string name;
  std::string nick;                    ///< the nickname it settles on
  std::vector<std::string> nickTries;  ///< names it tries first, expected to be refused
};

struct PlaySettings {
  std::string binDir;        ///< where ferrox, ferrox-account-server and ferrox-words are
  std::string varDir = "var";
  std::string wordList;      ///< word file for ferrox-words
  double timeoutSeconds = 120;  ///< for the whole fleet
  double clientTimeout = 60;    ///< handed to each client
  bool progress = true;         ///< the one-line progress display
};

/// One finished (or abandoned) client, from its JSON line.
struct BotResult {
  std::string bot;
  std::string status = "failed";
  std::string account;
  std::string path;
  std::string nick;
  std::string nickOutcome;
  std::string failure;
  double seconds = 0;
};

/// The eight bots of the demo. Some try `takenNick` (held by the keeper) or
/// a name with `listedWord` first. Empty arguments leave those tries out.
std::vector<BotSpec> DemoFleet(const std::string& takenNick, const std::string& listedWord);

/// The first word of a word file that makes a valid nickname when "王" is
/// appended (so the only reason to refuse it is the word itself); "" if none.
std::string PickListedWord(const std::string& wordFile);

/// Runs everything; prints progress and the table to `out`, problems to
/// `err`. Returns 0 when every bot reached the ready screen.
int RunPlay(const PlaySettings& settings, std::ostream& out, std::ostream& err);

/// Parses one `ferrox client` JSON line; false when it is not one.
bool ParseBotResult(const std::string& line, BotResult& result);

/// The results as an aligned text table (columns counted in display width).
std::string FormatTable(const std::vector<BotResult>& results);

}  // namespace ferrox::bots
