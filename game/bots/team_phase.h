#pragma once
// The team phase of `ferrox play`, after the lobby, against the room server
// the run starts with `--auth account`: the room server must turn away a bot
// whose session token the account server never issued; then the friend pairs
// become teams (the applicant leads) and every team goes into one match
// room, which is checked against the room server's own view of its rooms.

#include <cstddef>
#include <string>
#include <vector>

namespace ferrox::bots {

class PlayClock;
struct BotResult;
struct LobbyPairing;

struct ForgedTokenCheck {
  bool refused = false;  ///< the room server refused the credentials
  std::string message;   ///< its refusal, as the client logged it
  std::string failure;   ///< why the check could not be made
};

/// A session token in the account server's format that it never issued.
std::string ForgedSessionToken();

/// Runs `ferrox run` (a scene with no network machines) connecting to the
/// room server at `room` as account `uid` with a forged token; its game log
/// under `dataDir` says how the room server answered. Waits up to 30 s.
ForgedTokenCheck TryForgedToken(const std::string& binDir, const std::string& dataDir, const std::string& room,
                                const std::string& uid, PlayClock& clock);

/// The refusal's text from a client's game log, or "" when it holds none.
std::string AuthRefusalIn(const std::string& gameLog);

/// One bot's part in the team phase.
struct TeamSeat {
  std::size_t bot = 0;      ///< index into the fleet
  bool leader = false;      ///< the applicant of its friend pair
  std::string partnerNick;  ///< the other of the pair
  bool freeJoin = false;    ///< the pair are friends no more: an open team room and a random join
  bool first = false;       ///< the leader whose match room the others find
};

/// The seats of every friend pair; a pair whose lobby report says the
/// applicant removed the other uses free join.
std::vector<TeamSeat> TeamSeats(const std::vector<LobbyPairing>& pairs, const std::vector<BotResult>& results);

/// Files the organiser creates to pace the teams.
struct TeamSignals {
  std::string matchOpen;  ///< the first team's match room is open: the other leaders may match
  std::string allIn;      ///< every bot is in a match room: the clients may go on
};

/// The `ferrox client` options of one seat (after the sign-in's own).
std::vector<std::string> TeamArgs(const TeamSeat& seat, const std::string& roomServer, const TeamSignals& signals);

/// A room as the room server's rooms file lists it.
struct ServerPlayer {
  int actor = 0;
  std::string userId;
  std::string nick;
  std::string cameWith;  ///< user id of whose join reserved the seat
  bool active = true;
};
struct ServerRoom {
  std::string name;
  int master = 0;
  std::vector<std::string> properties;
  std::vector<ServerPlayer> players;  ///< by actor number
};

/// The rooms of a rooms file's text; none for text that is not one.
std::vector<ServerRoom> ParseRoomsView(const std::string& json);
/// A match room of teams: "FriendTeam" + the account id of the leader who opened it.
bool IsMatchRoom(const ServerRoom& room);
/// Players in the match rooms of `rooms`.
std::size_t PlayersInMatchRooms(const std::vector<ServerRoom>& rooms);

/// The organiser's side of the team phase: it reads the room server's rooms
/// file at each look, says "match open" once the first team's match room is
/// there and "all in" once `players` bots sit in match rooms, and keeps the
/// fullest view of the match rooms it saw (the clients leave again later).
class TeamPacer {
 public:
  TeamPacer(std::string roomsFile, TeamSignals signals, std::string firstMatchRoom, std::size_t players);
  /// Removes the signal files of an earlier run.
  void Reset();
  void Look();
  const std::vector<ServerRoom>& Fullest() const { return m_fullest; }

 private:
  std::string m_roomsFile;
  TeamSignals m_signals;
  std::string m_firstRoom;
  std::size_t m_players;
  std::size_t m_peak = 0;
  bool m_open = false, m_allIn = false;
  std::vector<ServerRoom> m_fullest;
};

/// The match rooms as a table (room, actor, player, account id, master,
/// the team it came with, what the bot itself says), within 120 columns.
std::string FormatMatchRooms(const std::vector<ServerRoom>& rooms, const std::vector<BotResult>& bots);
/// Where the bots' "team" reports and the server's view disagree, one line
/// each; empty when they agree (and all teams share one match room).
std::vector<std::string> CheckMatchRooms(const std::vector<ServerRoom>& rooms, const std::vector<BotResult>& bots);

}  // namespace ferrox::bots
