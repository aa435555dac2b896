/*
 * Runs the team phase of a bot run and sets its outcome against the room server's rooms file.
 * PlayRun::Teams first sends a client with a made-up token, then, if the lobby went well and one
 * match room will do, RunTeamGroup turns friend pairs into seats, seats into client options, and
 * runs the clients as one group. Meanwhile TeamPacer::Look reads the rooms file and creates the
 * signal files those options name. Its fullest view ends up in m_matchRooms, the form that
 * FormatMatchRooms and CheckMatchRooms compare with the bots' own reports. The pacer must be reset
 * before the clients start, since a leftover signal file would release them too early.
 */
#include "game/bots/team_phase.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "game/bots/child_process.h"
#include "game/bots/lobby_phase.h"
#include "game/bots/play_run.h"
#include "game/bots/play_session.h"
#include "game/bots/stop_signals.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {

namespace {
// Has to match the client's log text exactly, trailing space included: AuthRefusalIn returns what
// follows it, and with other wording the check would report that nothing was refused.
constexpr std::string_view kRefusal = "refused by the room server (InvalidAuthentication): ";
}

// The low four bits of a random value index the digits directly, so 10 gives 'a'; 64 draws make 64
// characters.
std::string ForgedSessionToken() {
  static const char* hex = "0123456789abcdef";
  std::random_device rd;
  std::string token;
  for (int i = 0; i < 64; ++i) token += hex[rd() & 15];
  return token;
}

// The prefix may start anywhere in a line, and the first line holding it wins. An empty result
// means no refusal, which is how TryForgedToken reads it.
std::string AuthRefusalIn(const std::string& gameLog) {
  std::istringstream in(gameLog);
  for (std::string line; std::getline(in, line);)
    if (const auto at = line.find(kRefusal); at != std::string::npos) return line.substr(at + kRefusal.size());
  return {};
}

// The verdict comes from the child's game log, not from its exit status. A child stopped at the
// deadline still has its log read, so `refused` and `failure` can both be set.
ForgedTokenCheck TryForgedToken(const std::string& binDir, const std::string& dataDir, const std::string& room,
                                const std::string& uid, PlayClock& clock) {
  ForgedTokenCheck check;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  ChildProcess run;
  // Two seconds of frames: the refusal comes within a round trip to the account server.
  if (!run.Start({binDir + "/ferrox", "run", "fsm_walk", "--room", room, "--user-id", uid, "--nick", "forger",
                  "--session", ForgedSessionToken(), "--frames", "120", "--data-dir", dataDir},
                 dataDir + "/run.log")) {
    check.failure = run.Error();
    return check;
  }
  const auto deadline = clock.Now() + std::chrono::seconds(30);
  while (!run.Poll() && clock.Now() < deadline) {
    // A real wait on the child's output (it ends at its exit), so that a
    // stepped clock cannot run out before the child has had its time.
    run.ReadLines(std::chrono::milliseconds(50));
    clock.Pause(std::chrono::milliseconds(50));
  }
  // The loop also ends at the deadline, so the child is asked once more; if it still runs it is
  // stopped before its log is read.
  if (!run.Poll()) {
    run.Stop();
    check.failure = "ferrox run did not end within 30 s";
  }
  // This is the game's own log, apart from the run.log named at the start. If it cannot be opened
  // the text stays empty, which counts as not refused.
  std::ifstream log(dataDir + "/log/debugInfo.txt");
  std::stringstream text;
  text << log.rdbuf();
  check.message = AuthRefusalIn(text.str());
  check.refused = !check.message.empty();
  // A failure noted earlier, such as the 30 s limit, is kept as the more telling one.
  if (!check.refused && check.failure.empty())
    check.failure = "the room server did not refuse it (see " + dataDir + "/log/debugInfo.txt)";
  return check;
}

namespace {

// The key must be known to exist before operator[] is used, because on a const json it cannot
// insert a missing one. A value of another type reads as "" too, so callers need no checks of
// their own.
std::string Str(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}
// A number written as 3.0 is a float to the library and reads as 0, just like a missing key.
int Int(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_number_integer() ? j[key].get<int>() : 0;
}
// Returns a reference, so the fallback is a static null that outlives the call. Callers tell "no
// report" by is_object().
const nlohmann::json& TeamOf(const BotResult& b) {
  static const nlohmann::json none;
  return b.line.is_object() && b.line.contains("team") ? b.line["team"] : none;
}

}  // namespace

// Gives two seats in a row per pair, leader then member, which is why RunTeamGroup can count
// seats.size() / 2 teams. Pairs with an index outside `results` are dropped, so if pair 0 goes,
// the applicant of pair 1 becomes the first leader.
std::vector<TeamSeat> TeamSeats(const std::vector<LobbyPairing>& pairs, const std::vector<BotResult>& results) {
  std::vector<TeamSeat> seats;
  for (const LobbyPairing& p : pairs) {
    if (p.applicant >= results.size() || p.peer >= results.size()) continue;
    const BotResult& lead = results[p.applicant];
    const nlohmann::json social =
        lead.line.is_object() ? lead.line.value("social", nlohmann::json()) : nlohmann::json();
    // The applicant's report decides for both seats. Without a social report the text is empty and
    // the pair still counts as friends.
    const bool apart = Str(social, "unfriend") == "removed peer";
    // seats.empty() is evaluated before the push, so it is true just for the leader of the first
    // pair kept.
    seats.push_back({p.applicant, true, results[p.peer].nick, apart, seats.empty()});
    seats.push_back({p.peer, false, lead.nick, apart, false});
  }
  return seats;
}

// In a free-join pair the leader still gets its partner's nickname, to wait for that player, while
// the member gets none because it joins at random.
std::vector<std::string> TeamArgs(const TeamSeat& seat, const std::string& roomServer, const TeamSignals& signals) {
  std::vector<std::string> a{"--room", roomServer, "--team", seat.leader ? "leader" : "member"};
  if (seat.leader || !seat.freeJoin) a.insert(a.end(), {"--team-partner", seat.partnerNick});
  if (seat.freeJoin) a.push_back("--team-free-join");
  // The first leader must not wait for this file: it is created when that leader's own match room
  // appears, so waiting would hold up all teams.
  if (seat.leader && !seat.first) a.insert(a.end(), {"--match-after", signals.matchOpen});
  if (!signals.allIn.empty()) a.insert(a.end(), {"--team-stay-until", signals.allIn});
  return a;
}

std::vector<ServerRoom> ParseRoomsView(const std::string& text) {
  std::vector<ServerRoom> rooms;
  // With exceptions switched off, malformed text, such as an empty or half-written file, comes
  // back as a discarded value and gives no rooms.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("rooms") || !j["rooms"].is_array()) return rooms;
  for (const auto& r : j["rooms"]) {
    // An entry that is no object becomes a room with an empty name, which IsMatchRoom turns down.
    ServerRoom room{Str(r, "room"), Int(r, "master"), {}, {}};
    if (r.contains("properties") && r["properties"].is_array())
      for (const auto& k : r["properties"])
        if (k.is_string()) room.properties.push_back(k.get<std::string>());
    // A player without an "active" field counts as active; any value but true makes it away.
    if (r.contains("players") && r["players"].is_array())
      for (const auto& p : r["players"])
        room.players.push_back({Int(p, "actor"), Str(p, "userId"), Str(p, "nick"), Str(p, "cameWith"),
                                !p.contains("active") || p["active"] == true});
    rooms.push_back(std::move(room));
  }
  return rooms;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool IsMatchRoom(const ServerRoom& room) { return room.name.rfind("FriendTeam", 0) == 0; }

// Players marked away are left out, so they do not help to reach "all in".
std::size_t PlayersInMatchRooms(const std::vector<ServerRoom>& rooms) {
  std::size_t n = 0;
  for (const auto& r : rooms)
    if (IsMatchRoom(r))
      for (const auto& p : r.players) n += p.active ? 1 : 0;
  return n;
}

// `firstMatchRoom` is compared with whole room names, so it must include the FriendTeam prefix.
TeamPacer::TeamPacer(std::string roomsFile, TeamSignals signals, std::string firstMatchRoom, std::size_t players)
    : m_roomsFile(std::move(roomsFile)),
      m_signals(std::move(signals)),
      m_firstRoom(std::move(firstMatchRoom)),
      m_players(players) {}

// Also creates the folders, because the streams in Look create files but no directories. A signal
// with an empty name is skipped; a file that is already gone is no error.
void TeamPacer::Reset() {
  std::error_code ec;
  for (const std::string* f : {&m_signals.matchOpen, &m_signals.allIn}) {
    if (f->empty()) continue;
    std::filesystem::create_directories(std::filesystem::path(*f).parent_path(), ec);
    std::filesystem::remove(*f, ec);
  }
  m_peak = 0;
  m_open = m_allIn = false;
  m_fullest.clear();
}

// Called repeatedly while the clients run. Each signal is written once, guarded by m_open and
// m_allIn, and a rooms file that cannot be read counts as no rooms.
void TeamPacer::Look() {
  std::ifstream in(m_roomsFile);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<ServerRoom> rooms = ParseRoomsView(text.str());
  if (!m_open && std::any_of(rooms.begin(), rooms.end(), [&](const ServerRoom& r) { return r.name == m_firstRoom; })) {
    m_open = true;
    if (!m_signals.matchOpen.empty()) std::ofstream(m_signals.matchOpen) << m_firstRoom << "\n";
  }
  const std::size_t inMatch = PlayersInMatchRooms(rooms);
  // On a tie the later view wins: counts of 2, 4, 4, 1 keep the third. The test for more than 0
  // keeps out empty views while the peak is still 0. `rooms` is moved from here, so nothing after
  // this may read it.
  if (inMatch > 0 && inMatch >= m_peak) {
    m_peak = inMatch;
    m_fullest = std::move(rooms);
  }
  // The peak is a count from a single look, so two players seen now and two others later do not
  // make four.
  if (!m_allIn && m_peak >= m_players) {
    m_allIn = true;
    if (!m_signals.allIn.empty()) std::ofstream(m_signals.allIn) << m_peak << "\n";
  }
}

// The map points into `bots`. Bots without an account id stay out of it, or a player listed
// without one would be taken for such a bot.
std::string FormatMatchRooms(const std::vector<ServerRoom>& rooms, const std::vector<BotResult>& bots) {
  std::map<std::string, const BotResult*> byUid;
  for (const auto& b : bots)
    if (!b.uid.empty()) byUid[b.uid] = &b;
  auto name = [&](const std::string& uid) {
    auto it = byUid.find(uid);
    // An unknown account shows as "#" and its id, an empty one as "-".
    return it == byUid.end() ? (uid.empty() ? std::string("-") : "#" + uid) : it->second->bot;
  };
  // AlignedTable takes its columns from this header, so a cell added to the rows needs a heading
  // here too.
  std::vector<std::vector<std::string>> rows{
      {"room", "actor", "player", "account id", "master", "came with", "the bot says"}};
  for (const auto& r : rooms) {
    if (!IsMatchRoom(r)) continue;
    for (const auto& p : r.players) {
      std::string says = "-";
      if (auto it = byUid.find(p.userId); it != byUid.end()) {
        const nlohmann::json& t = TeamOf(*it->second);
        says = Str(t, "role") + ", #" + std::to_string(Int(t, "actor")) + " in " + Str(t, "matchRoom") + ", led by " +
               name(Str(t, "leader"));
      }
      rows.push_back({r.name, "#" + std::to_string(p.actor), p.nick + (p.active ? "" : " (away)"), p.userId,
                      p.actor == r.master ? "master" : "", p.cameWith.empty() ? "alone" : name(p.cameWith) + "'s team",
                      says});
    }
  }
  return AlignedTable(rows, true);
}

// Looks at the rooms first, then at each bot that has a team report; a bot without one is passed
// over.
std::vector<std::string> CheckMatchRooms(const std::vector<ServerRoom>& rooms, const std::vector<BotResult>& bots) {
  std::vector<std::string> problems;
  std::size_t used = 0;
  for (const auto& r : rooms) {
    // Match rooms that stand empty are not counted, so they cannot trigger the complaint about
    // several rooms.
    if (!IsMatchRoom(r) || r.players.empty()) continue;
    ++used;
    bool masterHere = false;
    for (const auto& p : r.players) masterHere = masterHere || p.actor == r.master;
    if (!masterHere)
      problems.push_back(r.name + ": its master #" + std::to_string(r.master) + " is not among its players");
  }
  if (used > 1) problems.push_back(std::to_string(used) + " match rooms hold players; the teams should share one");
  for (const auto& b : bots) {
    const nlohmann::json& t = TeamOf(b);
    if (!t.is_object()) continue;
    const ServerRoom* room = nullptr;
    const ServerPlayer* seat = nullptr;
    // An account seated in two match rooms is compared with the one listed later; the count of
    // used rooms above already reports the split.
    for (const auto& r : rooms)
      for (const auto& p : r.players)
        if (IsMatchRoom(r) && p.userId == b.uid) room = &r, seat = &p;
    if (!seat) {
      problems.push_back(b.bot + ": in no match room on the room server (it says " +
                         (Str(t, "matchRoom").empty() ? std::string("none") : Str(t, "matchRoom")) + ")");
      continue;
    }
    if (Str(t, "matchRoom") != room->name)
      problems.push_back(b.bot + ": says room " + Str(t, "matchRoom") + ", the server has it in " + room->name);
    if (Int(t, "actor") != seat->actor)
      problems.push_back(b.bot + ": says actor #" + std::to_string(Int(t, "actor")) + ", the server #" +
                         std::to_string(seat->actor));
    if (Str(t, "leader") != seat->cameWith)
      problems.push_back(b.bot + ": says it came with the team of #" + Str(t, "leader") + ", the server #" +
                         (seat->cameWith.empty() ? std::string("nobody") : seat->cameWith));
  }
  return problems;
}

// The token check borrows a bot's own account id from the lobby results, which leaves the token as
// the part that does not fit. Its outcome is stored in m_forged and does not keep the teams from
// running.
std::optional<int> PlayRun::Teams() {
  if (!m_lobbyRan) return std::nullopt;
  const BotResult& bot = m_results.front();
  m_forged =
      TryForgedToken(m_st.binDir, m_st.varDir + "/bots/" + bot.bot + "/forged", m_rooms.address, bot.uid, m_clock);
  m_forgedBy = bot.bot;
  // Set even when the teams are then left out; m_teamGroupRan tells that the group itself ran to
  // its end.
  m_teamsRan = true;
  const bool lobbyOk =
      std::all_of(m_results.begin(), m_results.end(), [](const BotResult& r) { return r.status == BotStatus::Ready; });
  // The teams all go into one match room, which seats 30: a larger match run plays without them.
  const bool oneRoom = !m_st.match || MatchCount() == 1;
  if (m_st.teams && lobbyOk && !oneRoom)
    m_out << "teams: left out, the " << m_fleet.size() << " bots play " << MatchCount()
          << " matches in rooms of their own\n";
  if (m_st.teams && lobbyOk && oneRoom) RunTeamGroup();
  return std::nullopt;
}

// group[k] is the client of seats[k] throughout, and seats[k].bot is the fleet index under which
// its result is written back.
void PlayRun::RunTeamGroup() {
  const TeamSignals signals{m_st.varDir + "/team/match-open", m_st.varDir + "/team/all-in"};
  const std::vector<TeamSeat> seats = TeamSeats(PairUp(m_fleet.size()), m_results);
  const double matchSeconds = m_st.match ? MatchClientSeconds(m_st.matchRules, 0) : 0;
  std::vector<Client> group;
  std::string firstLeaderUid;
  for (const TeamSeat& seat : seats) {
    Client c;
    c.member = m_fleet[seat.bot];
    c.extraArgs = TeamArgs(seat, m_rooms.address, signals);
    // The same client goes on from the match room into the match itself.
    if (m_st.match) {
      const auto fight =
          MatchOptions(m_st.matchRules, static_cast<int>(seats.size()), static_cast<int>(seat.bot) + 1, matchSeconds);
      c.extraArgs.insert(c.extraArgs.end(), fight.begin(), fight.end());
    }
    if (seat.first) firstLeaderUid = m_results[seat.bot].uid;
    group.push_back(std::move(c));
  }
  m_out << "teams: " << seats.size() / 2 << " teams of two (the applicant leads) go into one match room"
        << (m_st.match ? " and play the match there" : "") << "\n";
  if (m_st.match) PrintMatchRules();
  // The first team opens the match room; the others' leaders match once it
  // is open, and every client goes on once all are in (as the server sees it).
  TeamPacer pacer(RoomsFile(), signals, "FriendTeam" + firstLeaderUid, group.size());
  pacer.Reset();
  StartServiceCpu();
  // With a teamTimeout of 60 and 100 match seconds the two times are 180 and 155; without a match
  // they are 60 and 55.
  RunGroup(group,
           {m_st.match ? "teams, match" : "teams", m_st.teamTimeout + matchSeconds + (m_st.match ? 20 : 0),
            m_st.teamTimeout - 5 + matchSeconds, m_st.progress, m_runStart},
           [&pacer] { pacer.Look(); });
  m_matchRooms = pacer.Fullest();
  // On a stop request the bots keep their lobby results, while the rooms seen so far are already
  // stored.
  if (StopSignals::Requested()) return;
  for (std::size_t k = 0; k < seats.size(); ++k) {
    BotResult& r = m_results[seats[k].bot];
    const BotResult& t = group[k].result;
    // Just the team part is merged, so that the lobby's report in the same line survives.
    if (t.line.is_object() && t.line.contains("team")) r.line["team"] = t.line["team"];
    r.line["teamSeconds"] = t.seconds;
    if (m_st.match) {
      // Sized for the whole fleet because it is indexed by fleet number, not by seat.
      if (m_matchResults.empty()) m_matchResults.resize(m_fleet.size());
      m_matchResults[seats[k].bot] = t;
      if (m_matchResults[seats[k].bot].bot.empty()) m_matchResults[seats[k].bot].bot = m_fleet[seats[k].bot].name;
    }
    // This overrides the Ready that the bot brought from the lobby.
    if (t.status != BotStatus::Ready) {
      r.status = BotStatus::Failed;
      r.failure = "teams: " + (t.failure.empty() ? std::string("no report") : t.failure);
    }
  }
  m_teamGroupRan = true;
  if (m_st.match) {
    // All that is needed from the clients has been copied out by now; nothing below may read
    // `group`.
    group.clear();  // each client waited for, so that its CPU counts
    StopServiceCpu();
    MatchGroup g{"", {}};
    for (const TeamSeat& seat : seats) {
      g.members.push_back(seat.bot);
      const nlohmann::json& line = m_matchResults[seat.bot].line;
      if (g.room.empty() && line.is_object() && line.contains("match") && line["match"].value("room", "") != "")
        g.room = line["match"]["room"];
    }
    // If no client reported a room, the name the pacer was waiting for stands in.
    if (g.room.empty()) g.room = "FriendTeam" + firstLeaderUid;
    m_matchGroups = {g};
    m_matchRan = true;
  }
}

}  // namespace ferrox::bots
