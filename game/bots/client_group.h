#pragma once
// A group of `ferrox client` processes of `ferrox play` run at once: each
// bot's command line, its JSON report read from its output, the progress
// line, and the group's time-out.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "game/bots/child_process.h"
#include "game/bots/play_session.h"

namespace ferrox::bots {

/// Seconds with two decimals, as every table and line of the run shows them.
std::string Seconds(double s);

struct Client {
  FleetMember member;
  ChildProcess process;
  BotResult result;
  bool done = false;
  double started = 0;                  ///< seconds since the run began
  double ended = -1;                   ///< when its report (or its end) came; -1 while it runs
  std::vector<std::string> extraArgs;  ///< appended to the command line (the lobby's)
};

// One group of clients run at once: the keeper alone, the fleet signing in,
// the pairs in the lobby, the teams.
struct ClientGroup {
  std::string phase;                               ///< what the progress line counts ("signing in", "lobby")
  double timeoutSeconds = 0;                       ///< for the whole group
  double clientTimeout = 0;                        ///< handed to each client
  bool progress = false;                           ///< the progress line
  std::chrono::steady_clock::time_point runStart;  ///< the clients' times are counted from here
};

// Runs the clients at once until all have reported, `group.timeoutSeconds`
// has passed or the run is interrupted.
void RunClients(std::vector<Client>& clients, const PlaySettings& st, const ClientGroup& group,
                const std::string& account, const std::string& wordsUrl, PlayClock& clock, std::ostream& out,
                const std::function<void()>& onPoll);

}  // namespace ferrox::bots
