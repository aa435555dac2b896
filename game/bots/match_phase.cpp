/*
 * Runs the match part of a play run: it spreads the fleet over rooms, starts one client per bot,
 * then prints and cross-checks what the clients reported. Match fills m_matchGroups and
 * m_matchResults, both in terms of fleet indices, and ReportMatches reads them afterwards, so it
 * has to come second. CheckMatch compares accounts of the same round with each other: the death
 * list, every client's scoreboard, the submitted results and the ranking. Client reports are JSON
 * that may be absent or partial, so small readers supply defaults. CPU use is measured as the
 * difference between two readings around the clients' run.
 */
#include "game/bots/match_phase.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

#include "client/match/scoreboard.h"
#include "client/voice/audio_clip_camp_type.h"
#include "game/bots/bot_memory.h"
#include "game/bots/play_run.h"
#include "game/bots/stop_signals.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {

namespace {

using nlohmann::json;

// CPU seconds of the children this process has waited for (the clients, the queries).
double ChildrenCpuSeconds() {
  rusage u{};
  // The figure is a running total of user and system time, so callers subtract an earlier reading.
  // A failed call reads as 0.
  if (::getrusage(RUSAGE_CHILDREN, &u) != 0) return 0;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// Players one match room seats (the match scene's rooms are made for 30).
constexpr std::size_t kMatchRoomSeats = 30;

const json& MatchOf(const BotResult& r) {
  // A report without a match object yields a shared null value, which callers detect with
  // is_object. Otherwise the reference points into the result itself, so the result must outlive
  // it.
  static const json none;
  if (!r.line.is_object() || !r.line.contains("match") || !r.line["match"].is_object()) return none;
  return r.line["match"];
}

int Int(const json& j, const char* key, int otherwise = 0) {
  // A missing key or a value of another type gives the default instead of an exception. CheckMatch
  // passes -1 where it must tell "not reported" from a real 0.
  return j.is_object() && j.contains(key) && j[key].is_number_integer() ? j[key].get<int>() : otherwise;
}

double Real(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<double>() : 0;
}

std::string Str(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::string Fixed(double v, int decimals) {
  char buf[32];
  // snprintf cuts off what does not fit, so an enormous value is shortened and cannot overrun the
  // buffer.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

struct Score {
  std::string nick, side;
  int kills = 0, deaths = 0;
  // All four fields are compared, so two boards are equal only if nicknames, sides, kills and
  // deaths agree for the same set of uids.
  bool operator==(const Score&) const = default;
};

// uid -> score, as one client's scoreboard shows it.
std::map<std::string, Score> Board(const json& m) {
  std::map<std::string, Score> board;
  if (m.is_object() && m.contains("scoreboard") && m["scoreboard"].is_array())
    for (const auto& row : m["scoreboard"])
      board[Str(row, "uid")] = {Str(row, "nick"), Str(row, "side"), Int(row, "kills"), Int(row, "deaths")};
  return board;
}

// The master's report: the client that submitted the results.
const BotResult* Master(const std::vector<BotResult>& players) {
  // Takes the first client with a non-empty list of submitted results. CheckMatch relies on this
  // when it reads that list without testing for it again.
  for (const auto& p : players) {
    const json& m = MatchOf(p);
    if (m.is_object() && m.contains("submitted") && m["submitted"].is_array() && !m["submitted"].empty()) return &p;
  }
  return nullptr;
}

}  // namespace

// Deals the fleet out in turn, so room sizes differ by at most one: five bots in two matches give
// 0, 2, 4 and 1, 3. There are never more rooms than bots, and a count below one is raised to one.
// An empty fleet still gets one group without members.
std::vector<MatchGroup> SplitIntoMatches(std::size_t fleetSize, int matches) {
  const std::size_t n = static_cast<std::size_t>(std::max(1, matches));
  std::vector<MatchGroup> groups(std::min(n, std::max<std::size_t>(fleetSize, 1)));
  for (std::size_t k = 0; k < groups.size(); ++k) groups[k].room = "play-" + std::to_string(k + 1);
  for (std::size_t i = 0; i < fleetSize; ++i) groups[i % groups.size()].members.push_back(i);
  return groups;
}

// Builds the client's options as flag and value pairs. The match timeout is rounded to whole
// seconds, the round and warm-up times to a tenth.
std::vector<std::string> MatchOptions(const MatchRules& rules, int expectedPlayers, int seed, double matchTimeout) {
  return {"--match",
          "--kill-limit",
          std::to_string(rules.killLimit),
          "--time-limit",
          Fixed(rules.roundSeconds, 1),
          "--warm-up",
          Fixed(rules.warmUp, 1),
          "--expected-players",
          std::to_string(expectedPlayers),
          "--level",
          rules.level,
          "--seed",
          std::to_string(seed),
          "--match-timeout",
          Fixed(matchTimeout, 0)};
}

std::vector<std::string> MatchArgs(const std::string& roomServer, const MatchGroup& group, const MatchRules& rules,
                                   int seed, double matchTimeout) {
  std::vector<std::string> a{"--room", roomServer, "--match-room", group.room};
  // The number of players to expect is the size of this room's group, not of the whole fleet.
  const auto fight = MatchOptions(rules, static_cast<int>(group.members.size()), seed, matchTimeout);
  a.insert(a.end(), fight.begin(), fight.end());
  return a;
}

double MatchClientSeconds(const MatchRules& rules, double signInSeconds) {
  // Gathering (at most 20 s once two are in), scoreboard and results (up to
  // 5 s and 30 s of grace), the lobby and its ranking pages.
  return signInSeconds + 20 + rules.warmUp + rules.roundSeconds + 35 + 30;
}

std::string FormatMatchTable(const std::string& room, const std::vector<BotResult>& players) {
  std::vector<std::vector<std::string>> rows{{"bot", "side", "kills", "deaths", "shots", "hits", "accuracy", "grenades",
                                              "melee kills", "voice sent s", "voice heard s", "fps"}};
  std::string winner;
  for (const auto& p : players) {
    const json& m = MatchOf(p);
    // A bot without a match report still gets a row, so the table shows the room's full
    // membership.
    if (!m.is_object()) {
      rows.push_back({p.bot, "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"});
      continue;
    }
    // 3 hits from 8 shots print as 37.5%. Without a shot the column shows a dash, which also
    // avoids dividing by zero.
    const int shots = Int(m, "shots"), hits = Int(m, "hits");
    rows.push_back({p.bot, Str(m, "side").empty() ? "-" : Str(m, "side"), std::to_string(Int(m, "kills")),
                    std::to_string(Int(m, "deaths")), std::to_string(shots), std::to_string(hits),
                    shots ? Fixed(100.0 * hits / shots, 1) + "%" : "-", std::to_string(Int(m, "grenades")),
                    std::to_string(Int(m, "meleeKills")), Fixed(Real(m, "voiceSent"), 2),
                    Fixed(Real(m, "voiceHeard"), 2), Fixed(Real(m, "roundFps"), 1)});
  }
  std::string out = "match in room " + room + ":\n" + AlignedTable(rows, true);
  if (const BotResult* master = Master(players)) {
    const json& m = MatchOf(*master);
    std::map<std::string, int> sideKills;
    // Kills per side are added up from the master's board alone, because CheckMatch is what
    // compares the other boards with it.
    for (const auto& [uid, s] : Board(m)) sideKills[s.side] += s.kills;
    std::string totals;
    for (const auto& [side, kills] : sideKills)
      totals += (totals.empty() ? "" : ", ") + side + " " + std::to_string(kills);
    out += "winner: " + (Str(m, "winner").empty() ? std::string("none (a draw)") : Str(m, "winner")) + " (kills " +
           totals + "; the master was " + master->bot + ")\n";
  } else {
    out += "winner: unknown (no client submitted the results)\n";
  }
  // Push-to-talk is per side: what each side sent and heard, in seconds.
  std::map<std::string, std::pair<double, double>> voice;
  // Clients that report no side are left out. Heard time is the sum over the listeners, so it can
  // be larger than the time sent.
  for (const auto& p : players)
    if (const json& m = MatchOf(p); m.is_object() && !Str(m, "side").empty()) {
      voice[Str(m, "side")].first += Real(m, "voiceSent");
      voice[Str(m, "side")].second += Real(m, "voiceHeard");
    }
  if (!voice.empty()) {
    std::string line;
    for (const auto& [side, s] : voice)
      line +=
          (line.empty() ? "" : "; ") + side + " sent " + Fixed(s.first, 2) + " s, heard " + Fixed(s.second, 2) + " s";
    out += "voice by side: " + line + "\n";
  }
  std::vector<double> fps;
  for (const auto& p : players)
    if (const json& m = MatchOf(p); m.is_object() && Real(m, "roundFps") > 0) fps.push_back(Real(m, "roundFps"));
  if (!fps.empty()) {
    std::sort(fps.begin(), fps.end());
    out += "frames a second in the round (60 keeps up): lowest " + Fixed(fps.front(), 1) + ", median " +
           Fixed(fps[fps.size() / 2], 1) + ", highest " + Fixed(fps.back(), 1) + "\n";
  }
  return out;
}

// Returns one sentence per contradiction, and an empty list when all accounts agree. It goes on
// after a problem, so one run shows them all; only a missing master ends it early, since every
// later check compares with the master's report.
std::vector<std::string> CheckMatch(const std::vector<BotResult>& players, const std::vector<RankRow>& ranking) {
  std::vector<std::string> problems;
  for (const auto& p : players)
    if (!MatchOf(p).is_object() || !MatchOf(p).value("done", false))
      problems.push_back(p.bot + " did not play the match to the ranking" +
                         (p.failure.empty() ? std::string() : ": " + p.failure));
  const BotResult* master = Master(players);
  if (!master) {
    problems.push_back("no client submitted the results");
    return problems;
  }
  const json& record = MatchOf(*master);
  const auto board = Board(record);

  // Every kill is some player's death of the other side, every death one of the list's.
  std::map<std::string, int> kills, deaths;
  if (record.contains("deathList") && record["deathList"].is_array())
    for (const auto& d : record["deathList"]) {
      // A victim missing from the board is reported and the entry dropped, since there is no side
      // to judge the kill by.
      const std::string victim = Str(d, "victim"), killer = Str(d, "killer");
      auto v = board.find(victim);
      if (v == board.end()) {
        problems.push_back("a death of " + victim + ", who is not on the scoreboard");
        continue;
      }
      ++deaths[victim];
      auto k = board.find(killer);
      // A death always counts for the victim, but the killer is credited only for someone else on
      // another side. A suicide or the death of a teammate therefore adds a death and no kill,
      // which is why totals of kills may be lower than those of deaths.
      if (k != board.end() && killer != victim && k->second.side != v->second.side) ++kills[killer];
    }
  int totalKills = 0, totalDeaths = 0;
  for (const auto& [uid, s] : board) {
    totalKills += s.kills;
    totalDeaths += s.deaths;
    // Looking up a player who is in no entry creates a zero, which is the right count to compare
    // with.
    if (s.kills != kills[uid])
      problems.push_back(s.nick + " has " + std::to_string(s.kills) + " kills on the scoreboard but " +
                         std::to_string(kills[uid]) + " deaths of enemies name it the killer");
    if (s.deaths != deaths[uid])
      problems.push_back(s.nick + " has " + std::to_string(s.deaths) + " deaths on the scoreboard but " +
                         std::to_string(deaths[uid]) + " in the list");
  }
  // Uses the scoreboard's own totals only, so it holds even when the death list is missing.
  if (totalKills > totalDeaths)
    problems.push_back(std::to_string(totalKills) + " kills but only " + std::to_string(totalDeaths) + " deaths");

  // Every client saw the master's scoreboard.
  for (const auto& p : players)
    if (&p != master && MatchOf(p).is_object() && Board(MatchOf(p)) != board)
      problems.push_back(p.bot + "'s scoreboard differs from the master's (" + master->bot + ")");

  // The submitted results equal the scoreboard: each player once, its kills, a win for the winning side.
  const std::string winner = Str(record, "winner");
  std::map<std::string, int> submittedKills;
  for (const auto& s : record["submitted"]) {
    // The uid is a number here but text on the scoreboard, so it is converted before the lookup.
    const std::string uid = std::to_string(s.value("uid", 0u));
    auto b = board.find(uid);
    if (b == board.end()) {
      problems.push_back("a result was submitted for " + uid + ", who is not on the scoreboard");
      continue;
    }
    // A second result for the same player is reported, and its kills then replace the first ones
    // for the ranking check below.
    if (submittedKills.count(uid)) problems.push_back("the result of " + b->second.nick + " was submitted twice");
    submittedKills[uid] = s.value("kills", 0);
    if (s.value("kills", 0) != b->second.kills)
      problems.push_back("the result of " + b->second.nick + " says " + std::to_string(s.value("kills", 0)) +
                         " kills, the scoreboard " + std::to_string(b->second.kills));
    // An empty winner is a draw, and then nobody's result may be a win.
    const bool won = !winner.empty() && b->second.side == winner;
    if (s.value("win", false) != won)
      problems.push_back("the result of " + b->second.nick + (won ? " is not a win" : " is a win") +
                         ", the scoreboard says otherwise");
  }
  for (const auto& [uid, s] : board)
    if (!submittedKills.count(uid)) problems.push_back("no result was submitted for " + s.nick);

  // The ranking shows them: what each bot's ranking screen showed afterwards
  // is its total before the match plus the kills submitted, and the server agrees.
  for (const auto& p : players) {
    const json& m = MatchOf(p);
    // Clients that did not finish were already reported at the top and have no ranking figures to
    // compare.
    if (!m.is_object() || !m.value("done", false)) continue;
    const std::string uid = Str(m, "uid");
    // -1 marks a figure the client did not report. Without the total from before the match the sum
    // cannot be checked and is skipped.
    const int before = Int(m, "killsBefore", -1), shown = Int(m, "rankKills", -1);
    if (Int(m, "rankPage") == 0) {
      problems.push_back(p.bot + " did not find itself on the ranking");
      continue;
    }
    // The ranking adds up over matches: with 12 kills before and 5 submitted, the screen must show
    // 17.
    if (submittedKills.count(uid) && before >= 0 && shown != before + submittedKills[uid])
      problems.push_back(p.bot + "'s ranking shows " + std::to_string(shown) + " kills, not " + std::to_string(before) +
                         " + " + std::to_string(submittedKills[uid]));
    // Rows are matched by nickname, because a RankRow carries no uid.
    auto row = std::find_if(ranking.begin(), ranking.end(), [&](const RankRow& r) { return r.nick == p.nick; });
    if (row == ranking.end())
      problems.push_back(p.bot + " (" + p.nick + ") is not on the account server's ranking");
    else if (row->kills != shown)
      problems.push_back(p.bot + "'s ranking screen shows " + std::to_string(shown) + " kills, the account server " +
                         std::to_string(row->kills));
  }

  // Nobody heard the other side's talkers: each side talks to its own group.
  for (const auto& p : players) {
    const json& m = MatchOf(p);
    const std::string side = Str(m, "side");
    // A client without a side or without counts per group has nothing to judge and is passed over.
    if (side.empty() || !m.contains("voiceHeardByGroup") || !m["voiceHeardByGroup"].is_object()) continue;
    const bool german = side == match::kGerman;
    const int enemyGroup = german ? voice::AmericaGroup : voice::GermanyGroup;
    // The groups are keys of a JSON object and so are text, which is why the number is converted.
    const std::string key = std::to_string(enemyGroup);
    if (const auto& heard = m["voiceHeardByGroup"]; heard.contains(key) && heard[key].is_number() && heard[key] > 0)
      problems.push_back(p.bot + " (" + side + ") heard " + std::to_string(heard[key].get<std::uint64_t>()) +
                         " voice frames of the " + (german ? match::kAmerican : match::kGerman) + " group " + key);
  }
  return problems;
}

// Takes the readings that StopServiceCpu subtracts, so it must run right before the clients start.
// Children waited for earlier are in the first reading and drop out of the difference.
void PlayRun::StartServiceCpu() {
  m_cpuStart = m_clock.Now();
  m_clientsCpu = ChildrenCpuSeconds();
  m_roomCpu = m_rooms.process.CpuSeconds();
  m_accountCpu = m_accounts.process.CpuSeconds();
}

void PlayRun::StopServiceCpu() {
  const double wall = std::chrono::duration<double>(m_clock.Now() - m_cpuStart).count();
  // 6 s of CPU during 120 s of running time print as 5% of a core. A running time of zero gives 0
  // instead of a division by zero.
  auto line = [&](const char* who, double cpu) {
    return std::string(who) + " " + Seconds(cpu) + " s of CPU (" + Seconds(wall > 0 ? 100 * cpu / wall : 0) +
           "% of a core)";
  };
  // The clients have all been waited for by now: their CPU is in the children's.
  const double clients = ChildrenCpuSeconds() - m_clientsCpu;
  // The share of one core a single client used on average. At 0.3 a client spends 300 ms of CPU
  // each second, which over 60 frames is 5 ms a frame.
  const double perClient = m_fleet.empty() || wall <= 0 ? 0 : clients / static_cast<double>(m_fleet.size()) / wall;
  m_serviceCpu = "CPU while the match's clients ran (" + Seconds(wall) +
                 " s): " + line("room server", m_rooms.process.CpuSeconds() - m_roomCpu) + ",\n  " +
                 line("account server", m_accounts.process.CpuSeconds() - m_accountCpu) + ",\n  the " +
                 std::to_string(m_fleet.size()) + " clients " + Seconds(clients) + " s (each " +
                 Seconds(100 * perClient) + "% of a core, " + Seconds(1000 * perClient / 60) +
                 " ms a frame at 60 frames a second)\n";
}

int PlayRun::MatchCount() const {
  // Rounds up, so that no room exceeds its seats: 30 bots need one room and 31 need two. A larger
  // number in the rules wins, and an empty fleet still counts as one match.
  const int needed = static_cast<int>((m_fleet.size() + kMatchRoomSeats - 1) / kMatchRoomSeats);
  return std::max({1, m_st.matchRules.matches, needed});
}

void PlayRun::PrintMatchRules() {
  const MatchRules& rules = m_st.matchRules;
  m_out << "match: a round of " << Seconds(rules.roundSeconds) << " s or " << rules.killLimit << " kills, level "
        << rules.level << "\n";
}

std::optional<int> PlayRun::Match() {
  // Does nothing unless a match was asked for, every bot has signed in and the team group has not
  // run.
  if (!m_st.match || !m_allSignedIn || m_teamGroupRan) return std::nullopt;
  const MatchRules& rules = m_st.matchRules;
  m_matchGroups = SplitIntoMatches(m_fleet.size(), MatchCount());
  const double clientSeconds = MatchClientSeconds(rules, m_st.clientTimeout);
  std::vector<Client> clients(m_fleet.size());
  for (const MatchGroup& g : m_matchGroups)
    for (std::size_t i : g.members) {
      // A client keeps its bot's fleet index whichever room it plays in. The results are stored in
      // the same order, and ReportMatches finds them by the group's member numbers.
      clients[i].member = m_fleet[i];
      clients[i].extraArgs =
          MatchArgs(m_rooms.address, g, rules, static_cast<int>(i) + 1, clientSeconds - m_st.clientTimeout);
    }
  m_out << "match: " << m_fleet.size() << " bots in " << m_matchGroups.size() << " room"
        << (m_matchGroups.size() == 1 ? "" : "s") << ", round of " << Seconds(rules.roundSeconds) << " s or "
        << rules.killLimit << " kills, level " << rules.level << "\n";
  StartServiceCpu();
  RunGroup(clients, {"match", clientSeconds + 20, clientSeconds, m_st.progress, m_runStart});
  // After a stop request no results are kept and m_matchRan is not set here, so a round cut short
  // is not recorded as played.
  if (StopSignals::Requested()) return std::nullopt;
  // The results are copied out before the clients are destroyed below.
  for (std::size_t i = 0; i < clients.size(); ++i) m_matchResults.push_back(clients[i].result);
  clients.clear();  // each client waited for, so that its CPU counts
  StopServiceCpu();
  m_matchRan = true;
  return std::nullopt;
}

std::vector<RankRow> PlayRun::ServerRanking() {
  std::vector<RankRow> rows;
  // The query is made in the name of the first bot, so without its uid there is nobody to ask as
  // and the ranking stays empty.
  if (m_results.empty() || m_results.front().uid.empty()) return rows;
  const std::string signIn = BotMemory(m_st.varDir + "/bots/" + m_results.front().bot).Path();
  std::size_t found = 0;
  // Turns pages until every fleet member is found, 25 pages are read, the answer is no object or a
  // page has fewer than 20 rows, which marks the last one. A bot placed further down is missing
  // from the result, and CheckMatch then reports it as not on the ranking.
  for (unsigned page = 1; page <= 25 && found < m_fleet.size(); ++page) {
    const auto answer = AskAccountServer(m_st, m_accounts.address, "C2SRankListInfo",
                                         {{"userid", std::stoul(m_results.front().uid)}, {"page", page}},
                                         "Enum_S2CRankListResult", signIn, m_clock);
    if (!answer.is_object()) break;
    const auto list = answer.value("rankList", nlohmann::json::array());
    for (const auto& e : list) {
      RankRow r{e.value("RankID", 0), e.value("nick", std::string()), e.value("killcount", 0)};
      // Only the fleet's own rows are kept; other accounts on the ranking are passed over.
      if (std::any_of(m_fleet.begin(), m_fleet.end(), [&](const FleetMember& m) { return m.nick == r.nick; })) {
        rows.push_back(r);
        ++found;
      }
    }
    if (list.size() < 20) break;
  }
  return rows;
}

// Prints every room's table first, then the ranking, then the verdict. The ranking is fetched once
// and serves for all rooms.
bool PlayRun::ReportMatches() {
  for (const MatchGroup& g : m_matchGroups) {
    std::vector<BotResult> players;
    for (std::size_t i : g.members) players.push_back(m_matchResults[i]);
    m_out << "\n" << FormatMatchTable(g.room, players);
  }
  const std::vector<RankRow> ranking = ServerRanking();
  std::vector<std::vector<std::string>> rows{{"place", "nickname", "kills"}};
  for (const RankRow& r : ranking) rows.push_back({std::to_string(r.place), r.nick, std::to_string(r.kills)});
  m_out << "\nthe kill ranking on the account server (the fleet's places):\n" << AlignedTable(rows, true);
  bool agree = true;
  for (const MatchGroup& g : m_matchGroups) {
    std::vector<BotResult> players;
    for (std::size_t i : g.members) players.push_back(m_matchResults[i]);
    for (const std::string& p : CheckMatch(players, ranking)) {
      // Contradictions go to the error stream with the room's name, and a single one makes the
      // whole report return false.
      m_err << "ferrox play: " << g.room << ": " << p << "\n";
      agree = false;
    }
  }
  m_out << m_serviceCpu;
  if (agree)
    m_out << "the numbers agree: every kill is a death, the results sent equal the scoreboard, the ranking "
             "shows them,\n  and no player heard the other side's voice group\n";
  return agree;
}

}  // namespace ferrox::bots
