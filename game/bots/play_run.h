#pragma once
// One `ferrox play` (RunPlay's own state), shared by the files of its steps:
// play_session.cpp starts the services and signs the fleet in and reports,
// client_group.cpp runs a group of clients at once, and each phase's file
// (lobby_phase.cpp, team_phase.cpp, match_phase.cpp) defines that phase.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/bots/child_process.h"
#include "game/bots/client_group.h"
#include "game/bots/match_phase.h"
#include "game/bots/play_session.h"
#include "game/bots/team_phase.h"

namespace ferrox::bots {

struct Service {
  std::string name;
  ChildProcess process;
  std::string address;  // HOST:PORT
};

// One request through ferrox-acct; the JSON "data" of the awaited answer, or
// null when it did not come.
// Asks as the bot whose remembered account is in `signIn` (bot.json): the
// server takes social requests only with the sender's session.
nlohmann::json AskAccountServer(const PlaySettings& st, const std::string& address, const std::string& message,
                                const nlohmann::json& body, const std::string& waitKey, const std::string& signIn,
                                PlayClock& clock);

// What the account server holds for each bot: its friends and the unread
// notices that light its new-notices marker, counted by the marker's own rule
// (every list, the player's own chat messages skipped), so the two agree.
std::string ServerView(const PlaySettings& st, const std::string& address, const std::vector<BotResult>& bots,
                       PlayClock& clock);

// One `ferrox play`, phase by phase. A phase returns nothing to go on, or
// the exit status to stop with; an interruption between phases takes the
// one interrupted exit.
class PlayRun {
 public:
  PlayRun(const PlaySettings& st, std::ostream& out, std::ostream& err, PlayClock& clock)
      : m_st(st), m_out(out), m_err(err), m_clock(clock) {}

  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  // The run's own steps (play_session.cpp).
  std::optional<int> StartServices();
  std::optional<int> Keeper();
  std::optional<int> FleetSignIn();
  int Report();
  int Interrupted();
  // The room server logs to standard output, the pipe it named its port on:
  // drained into its log, or a full pipe would stop the server.
  void DrainRoomServer();
  void StopServices();
  // `onPoll` runs at every look at the clients.
  void RunGroup(std::vector<Client>& clients, const ClientGroup& group, const std::function<void()>& onPoll = {});
  std::string RoomsFile() const { return m_st.varDir + "/rooms.json"; }

  // The lobby (lobby_phase.cpp).
  std::optional<int> Lobby();

  // The teams (team_phase.cpp).
  std::optional<int> Teams();
  // Every bot once more from its sign-in (remembered), through the lobby into
  // the match room with its team. The per-bot options are all in TeamArgs.
  void RunTeamGroup();

  // The match (match_phase.cpp).
  // Without the team phase (--no-lobby, --no-teams, or a lobby some bot did
  // not get through), every bot signs in again and goes from the ready screen
  // into its match room.
  std::optional<int> Match();
  // The matches asked for, and more when the fleet would not fit their rooms.
  int MatchCount() const;
  void PrintMatchRules();
  // The services' CPU while the clients of the match ran: the room and account servers' load.
  void StartServiceCpu();
  void StopServiceCpu();
  // The account server's ranking, page by page until every bot is on it (or a page is short).
  std::vector<RankRow> ServerRanking();
  // The match tables, the ranking and whether the numbers agree; false when they do not.
  bool ReportMatches();

  const PlaySettings& m_st;
  std::ostream& m_out;
  std::ostream& m_err;
  PlayClock& m_clock;
  Service m_accounts{"ferrox-account-server", {}, {}};
  Service m_words{"ferrox-words", {}, {}};
  Service m_rooms{"ferrox-room-server", {}, {}};
  std::string m_wordsUrl;
  std::string m_listedWord;
  std::vector<FleetMember> m_fleet;
  std::vector<BotResult> m_results;
  std::vector<ExtraColumn> m_columns;
  Clock::time_point m_runStart;
  std::int64_t m_runStartUnixMs = 0;
  std::vector<PhaseSpan> m_timeline;
  bool m_allSignedIn = false;
  bool m_lobbyRan = false;
  bool m_teamsRan = false;
  bool m_teamGroupRan = false;
  std::vector<ServerRoom> m_matchRooms;  ///< the fullest view of the match rooms seen during the team phase
  bool m_matchRan = false;
  std::vector<MatchGroup> m_matchGroups;
  Clock::time_point m_cpuStart;
  double m_roomCpu = 0, m_accountCpu = 0, m_clientsCpu = 0;
  std::string m_serviceCpu;
  std::vector<BotResult> m_matchResults;  ///< by fleet index
  std::string m_forgedBy;
  ForgedTokenCheck m_forged;
};

}  // namespace ferrox::bots
