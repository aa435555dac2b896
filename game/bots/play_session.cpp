/*
 * Runs a whole demo from start to exit status: it starts three local servers, signs bot clients in
 * against them, hands over to the lobby, team and match phases, then prints what happened.
 * PlayRun::Run calls the phases in a fixed order, and they pass data on through PlayRun's members:
 * server addresses, the fleet, one result per bot and the timeline. Clients go through RunGroup,
 * which also keeps the room server's output pipe drained. The free functions build the fleet,
 * parse a client's JSON line and lay out the tables, and they touch no run state.
 */
#include "game/bots/play_session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/account/nick_rules.h"
#include "client/replay/recorded_matches.h"
#include "game/bots/lobby_phase.h"
#include "game/bots/play_run.h"
#include "game/bots/stop_signals.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock is a function-local static, so it is built on first use and the returned reference
// stays valid for the rest of the program, as RunPlay's default argument needs.
PlayClock& SteadyPlayClock() {
  struct Steady final : PlayClock {
    Clock::time_point Now() override { return Clock::now(); }
    void Pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  };
  static Steady clock;
  return clock;
}

// bravo and hotel try the held name first, charlie and golf the listed word, and echo both in that
// order, so each kind of refusal is met by more than one bot. The others go straight to their own
// nickname.
std::vector<FleetMember> DemoFleet(const std::string& takenNick, const std::string& listedWord) {
  std::vector<std::string> taken, listed, both;
  if (!takenNick.empty()) taken.push_back(takenNick);
  if (!listedWord.empty()) listed.push_back(listedWord + "王");
  both = taken;
  both.insert(both.end(), listed.begin(), listed.end());
  return {
      {"alpha", "阿尔法", {}}, {"bravo", "布拉沃", taken},   {"charlie", "查理", listed}, {"delta", "德尔塔", {}},
      {"echo", "回声", both},  {"foxtrot", "Foxtrot_6", {}}, {"golf", "高尔夫", listed},  {"hotel", "Hotel酒店", taken},
  };
}

// Size 3 keeps alpha, bravo and charlie; size 10 keeps all eight and adds bot09 and bot10, which
// have no names to be refused first.
std::vector<FleetMember> Fleet(std::size_t size, const std::string& takenNick, const std::string& listedWord) {
  std::vector<FleetMember> fleet = DemoFleet(takenNick, listedWord);
  if (size < fleet.size()) fleet.resize(size);
  for (std::size_t i = fleet.size(); i < size; ++i) {
    std::string number = std::to_string(i + 1);
    // Pads to two digits: i = 8 gives "9" and so "bot09", while i = 99 gives "bot100" unpadded.
    if (number.size() < 2) number.insert(0, "0");
    fleet.push_back({"bot" + number, "Bot" + number, {}});
  }
  return fleet;
}

// A file that cannot be opened ends the loop at once and gives "", the same as a file with no
// usable word.
std::string PickListedWord(const std::string& wordFile) {
  std::ifstream in(wordFile);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string nick = line + "王";
    // The limit counts UTF-8 bytes, not characters: "王" takes 3, which leaves 18 for the word, or
    // six Chinese characters of 3 bytes each.
    if (nick.size() <= 21 && account::NickFormMatches(nick)) return line;
  }
  return {};
}

// Parses without exceptions, so a stray log line just returns false and leaves the result
// untouched. Once the line is accepted, a missing or wrongly typed field becomes "" or 0 instead
// of failing the whole line.
bool ParseBotResult(const std::string& line, BotResult& r) {
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("bot")) return false;
  auto str = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
  r.bot = str("bot");
  // Only the exact ready text counts as ready; a missing or unknown status becomes Failed.
  r.status = str("status") == BotStatusText(BotStatus::Ready) ? BotStatus::Ready : BotStatus::Failed;
  r.account = str("account");
  r.path = str("path");
  r.nick = str("nick");
  r.uid = str("uid");
  r.nickOutcome = str("nickOutcome");
  r.failure = str("failure");
  r.seconds = j.contains("seconds") && j["seconds"].is_number() ? j["seconds"].get<double>() : 0;
  r.line = j;
  return true;
}

// Every row gets the same number of cells as the header, with "-" for an empty one. A failed bot
// shows FAILED as its path and its failure text in the outcome column.
std::string FormatTable(const std::vector<BotResult>& results, const std::vector<ExtraColumn>& extra) {
  std::vector<std::vector<std::string>> rows{{"bot", "account", "path", "nickname", "nickname outcome"}};
  for (const auto& c : extra) rows[0].push_back(c.header);
  rows[0].push_back("seconds");
  for (const auto& r : results) {
    const bool ok = r.status == BotStatus::Ready;
    rows.push_back({r.bot, r.account.empty() ? "-" : r.account, ok ? r.path : "FAILED", r.nick.empty() ? "-" : r.nick,
                    ok ? r.nickOutcome : r.failure});
    for (const auto& c : extra) {
      const nlohmann::json* v = nullptr;
      // A key such as "/a/0" walks into nested values, while a plain key is looked up only at the
      // top level. Both look before they read, because at() throws on a missing entry; a client
      // that left no JSON line has a null value here and shows "-".
      if (!c.key.empty() && c.key[0] == '/') {
        const nlohmann::json::json_pointer ptr(c.key);
        if (r.line.contains(ptr)) v = &r.line.at(ptr);
      } else if (r.line.is_object() && r.line.contains(c.key)) {
        v = &r.line.at(c.key);
      }
      std::string cell = "-";
      if (v && v->is_string())
        cell = v->get<std::string>();
      else if (v && (v->is_number() || v->is_boolean()))
        cell = v->dump();
      rows.back().push_back(cell.empty() ? "-" : cell);
    }
    rows.back().push_back(Seconds(r.seconds));
  }
  return AlignedTable(rows, true);
}

// Scales all spans to the latest end time and draws one row per bot, in the order the bots first
// appear. No spans, or a width under 10, gives an empty string.
std::string FormatTimeline(const std::vector<PhaseSpan>& spans, std::size_t width) {
  double total = 0;
  std::vector<std::string> bots;
  for (const auto& s : spans) {
    total = std::max(total, s.end);
    if (std::find(bots.begin(), bots.end(), s.bot) == bots.end()) bots.push_back(s.bot);
  }
  if (bots.empty() || width < 10) return {};
  // Keeps the division in column() valid when every span ends at zero.
  if (total <= 0) total = 1;
  std::size_t nameWidth = 3;
  for (const auto& b : bots) nameWidth = std::max(nameWidth, DisplayWidth(b));
  // With width 60 and a total of 120 s, 30 s falls in column 15. 120 s would give 60, one past the
  // bar, so it is clamped to 59; negative times go to column 0.
  auto column = [&](double t) {
    return std::min(width - 1, static_cast<std::size_t>(std::max(0.0, t) / total * static_cast<double>(width)));
  };
  std::string out = "where the time went (seconds since the run began; # signing in, = lobby, + teams, * match)\n";
  // The axis: a mark every ten columns with its time.
  std::string axis(width + 1, ' ');
  for (std::size_t c = 0; c <= width; c += 10) {
    const std::string mark = "|" + Seconds(total * static_cast<double>(c) / static_cast<double>(width));
    // Labels are cut at the axis end: at width 60 the axis has 61 characters, so the mark at 60
    // keeps only its "|".
    for (std::size_t k = 0; k < mark.size() && c + k < axis.size(); ++k) axis[c + k] = mark[k];
  }
  out += std::string(nameWidth + 2, ' ') + axis + "\n";
  for (const auto& bot : bots) {
    std::string bar(width, ' ');
    std::string figures;
    for (const auto& s : spans) {
      if (s.bot != bot) continue;
      const char mark = s.phase == "lobby" ? '=' : s.phase == "teams" ? '+' : s.phase == "match" ? '*' : '#';
      // Both ends are included, so even a very short span leaves one character. Where two spans
      // share a column, the later one in the list overwrites the earlier.
      for (std::size_t c = column(s.start); c <= column(s.end); ++c) bar[c] = mark;
      figures += (figures.empty() ? "" : ", ") + s.phase + " " + Seconds(s.start) + "-" + Seconds(s.end) + " s";
    }
    out += PadToWidth(bot, nameWidth) + "  |" + bar + "|  " + figures + "\n";
  }
  return out;
}

// Runs one ferrox-acct child per question and searches its output lines for the first JSON object
// whose event is `waitKey`. A failed start, a time-out and an answer without data all come back as
// null.
nlohmann::json AskAccountServer(const PlaySettings& st, const std::string& address, const std::string& message,
                                const nlohmann::json& body, const std::string& waitKey, const std::string& signIn,
                                PlayClock& clock) {
  // Splits at the last colon, so the address must have the HOST:PORT form that StartService
  // stores.
  const auto colon = address.rfind(':');
  ChildProcess acct;
  if (!acct.Start({st.binDir + "/ferrox-acct", "--host", address.substr(0, colon), "--port", address.substr(colon + 1),
                   "--data-path", st.varDir + "/acct", "send", message, body.dump(), "--wait", waitKey, "--timeout",
                   "5", "--sign-in", signIn},
                  st.varDir + "/acct.log"))
    return nullptr;
  // The child is told to give up after 5 s by itself; the 10 s here bound a child that does not
  // exit, which is then stopped.
  const auto deadline = clock.Now() + std::chrono::seconds(10);
  while (!acct.Poll() && clock.Now() < deadline) acct.ReadLines(std::chrono::milliseconds(50));
  if (!acct.Poll()) acct.Stop();
  // One more read after the exit, for lines written between the last look and the end of the
  // child.
  acct.ReadLines();
  for (const auto& line : acct.Output()) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == waitKey && j.contains("data")) return j["data"];
  }
  return nullptr;
}

namespace {

bool StartService(Service& s, const std::vector<std::string>& argv, const std::string& log, std::ostream& err) {
  if (!s.process.Start(argv, log)) {
    err << "ferrox play: " << s.process.Error() << "\n";
    return false;
  }
  std::string line;
  if (!s.process.WaitForLine("listening on ", std::chrono::seconds(15), line)) {
    // Tells a child that died at start from one that is still running but silent, for the message.
    const auto status = s.process.Poll();
    err << "ferrox play: " << s.name << " did not report its address"
        << (status ? " (exited with status " + std::to_string(*status) + ")" : " within 15 s") << "; see " << log
        << "\n";
    return false;
  }
  s.address = line.substr(std::string("listening on ").size());
  return true;
}

// The holder of the nickname some bots try first, so that "taken" is certain.
const std::string kTakenNick = "老兵";

}  // namespace

// A status returned by a phase wins over a pending stop signal; a phase that notices the signal
// itself returns nothing, so that the check after it takes the interrupted exit.
int PlayRun::Run() {
  m_runStart = m_clock.Now();
  // The steady clock measures spans within the run, but recorded matches are selected by
  // wall-clock time, so the start is kept in both.
  m_runStartUnixMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  using Phase = std::optional<int> (PlayRun::*)();
  for (Phase phase : {&PlayRun::StartServices, &PlayRun::Keeper, &PlayRun::FleetSignIn, &PlayRun::Lobby,
                      &PlayRun::Teams, &PlayRun::Match}) {
    if (auto rc = (this->*phase)()) return *rc;
    if (StopSignals::Requested()) return Interrupted();
  }
  return Report();
}

// Checks directories, programs and the word list before starting anything, and each failure here
// is exit status 2. The account server must come before the room server, which takes its address
// as an argument.
std::optional<int> PlayRun::StartServices() {
  std::error_code ec;
  // Creates varDir as well, where the services' logs and database go; a directory that already
  // exists is no error.
  fs::create_directories(m_st.varDir + "/bots", ec);
  if (ec) {
    m_err << "ferrox play: cannot create " << m_st.varDir << "/bots: " << ec.message() << "\n";
    return 2;
  }
  for (const char* exe : {"ferrox", "ferrox-account-server", "ferrox-words", "ferrox-room-server"})
    if (!fs::exists(m_st.binDir + "/" + exe)) {
      m_err << "ferrox play: " << m_st.binDir << "/" << exe << " is missing; build everything first (make build)\n";
      return 2;
    }
  if (!fs::exists(m_st.wordList)) {
    m_err << "ferrox play: word list " << m_st.wordList << " is missing\n";
    return 2;
  }
  // Port 0 lets the system pick a free port, which is why the address is read back. The limits
  // grow with the fleet: 8 bots give a hash queue of 16 and a burst of 40, 30 bots give 60 for
  // both.
  if (!StartService(m_accounts,
                    {m_st.binDir + "/ferrox-account-server", "--listen", "127.0.0.1:0", "--db",
                     m_st.varDir + "/account.db", "--threads", "2", "--hash-threads", "2",
                     // The whole fleet signs in at once from one address: its sign-ins wait for
                     // hashing rather than be refused, and the address may make them all.
                     "--hash-queue", std::to_string(std::max(16, 2 * m_st.bots)), "--sign-in-burst",
                     std::to_string(std::max(40, 2 * m_st.bots)), "--require-session"},
                    m_st.varDir + "/account-server.log", m_err))
    return 2;
  if (!StartService(m_words, {m_st.binDir + "/ferrox-words", "--listen", "127.0.0.1:0", "--words", m_st.wordList},
                    m_st.varDir + "/words.log", m_err))
    return 2;
  // Only players the account server vouches for get in.
  if (!StartService(m_rooms,
                    {m_st.binDir + "/ferrox-room-server", "--listen", "127.0.0.1:0", "--auth", "account", "--account",
                     m_accounts.address, "--rooms-file", RoomsFile(), "--voice-listen", "127.0.0.1:0"},
                    m_st.varDir + "/room-server.log", m_err))
    return 2;
  m_wordsUrl = "http://" + m_words.address + "/maskword/maskwords.php";
  m_out << "account server on " << m_accounts.address << ", word check on " << m_words.address << ", room server on "
        << m_rooms.address << "\n";
  return std::nullopt;
}

// Runs alone before the fleet, because the nickname must already be held when the bots try it.
std::optional<int> PlayRun::Keeper() {
  std::vector<Client> keeper(1);
  keeper[0].member = {"keeper", kTakenNick, {}};
  RunGroup(keeper, {"keeper", m_st.clientTimeout, m_st.clientTimeout, false, m_runStart});
  // Comes before the result is judged, or a client cut short by the signal would be reported as a
  // keeper that failed.
  if (StopSignals::Requested()) return std::nullopt;
  const BotResult& r = keeper[0].result;
  // Ready is not enough: an account remembered from an earlier run may hold another nickname, and
  // then kTakenNick would not be certain to be refused.
  if (r.status != BotStatus::Ready || r.nick != kTakenNick) {
    m_err << "ferrox play: the keeper could not take the nickname " << kTakenNick << ": "
          << (r.failure.empty() ? "it holds \"" + r.nick + "\"" : r.failure) << " (see " << m_st.varDir
          << "/bots/keeper/client.log)\n";
    return 1;
  }
  return std::nullopt;
}

std::optional<int> PlayRun::FleetSignIn() {
  m_listedWord = PickListedWord(m_st.wordList);
  // The floor of 1 is applied before the cast, since a negative count would turn into a huge
  // unsigned size.
  m_fleet = Fleet(static_cast<std::size_t>(std::max(1, m_st.bots)), kTakenNick, m_listedWord);
  std::vector<Client> clients(m_fleet.size());
  for (std::size_t i = 0; i < m_fleet.size(); ++i) clients[i].member = m_fleet[i];
  m_out << "running " << clients.size() << " bots (" << kTakenNick << " is taken"
        << (m_listedWord.empty() ? "" : ", " + m_listedWord + " is a listed word") << ")\n";
  RunGroup(clients, {"signing in", m_st.timeoutSeconds, m_st.clientTimeout, m_st.progress, m_runStart});
  // Results are added in fleet order, so an index means the same bot in m_fleet and m_results. A
  // bot that failed does not stop the run here; Report counts it.
  for (auto& c : clients) m_results.push_back(c.result);
  m_columns = m_st.extraColumns;
  m_allSignedIn =
      std::all_of(m_results.begin(), m_results.end(), [](const BotResult& r) { return r.status == BotStatus::Ready; });
  return std::nullopt;
}

// Prints the tables while the services are still up, since the account server's view is fetched
// live, then stops them and turns each problem into a line on `err`. A single problem of any kind
// makes the status 1.
int PlayRun::Report() {
  m_out << "\nsigning in:\n" << FormatTable(m_results, m_columns);
  if (m_lobbyRan) {
    m_out << "\nin the lobby:\n" << FormatLobbyTable(m_results);
    m_out << "\nthe account server's view:\n" << ServerView(m_st, m_accounts.address, m_results, m_clock);
  }
  std::vector<std::string> disagreements;
  if (m_teamGroupRan) {
    m_out << "\nthe match rooms as the room server saw them:\n" << FormatMatchRooms(m_matchRooms, m_results);
    disagreements = CheckMatchRooms(m_matchRooms, m_results);
    for (const auto& d : disagreements) m_out << "  DISAGREES: " << d << "\n";
  }
  if (m_teamsRan)
    m_out << "\n"
          << m_forgedBy << " with a forged session token: "
          << (m_forged.refused ? "refused by the room server:\n  " + m_forged.message : "NOT refused") << "\n";
  // ReportMatches prints as well as checks, and the short circuit keeps it from running when no
  // match was played.
  const bool matchesAgree = !m_matchRan || ReportMatches();
  const std::string timeline = m_st.varDir + "/timeline.txt";
  // The path is announced only if the file opened and took the text; a failed write does not
  // change the exit status.
  if (std::ofstream(timeline) << FormatTimeline(m_timeline))
    m_out << "\nwhere the time went, per bot: " << timeline << "\n";
  // Each match of the run, recorded by its master client, and its picture.
  if (auto matches = replay::RecordedMatches(m_st.varDir + "/replays", m_runStartUnixMs); !matches.empty())
    m_out << "\nrecorded matches (ferrox replay FILE plays one):\n" << replay::RecordedMatchesText(matches, {});
  StopServices();
  std::size_t failed = 0;
  for (const auto& r : m_results)
    if (r.status != BotStatus::Ready) {
      ++failed;
      m_err << "ferrox play: " << r.bot << " did not get through: " << r.failure << " (see " << m_st.varDir << "/bots/"
            << r.bot << "/client.log)\n";
    }
  if (m_teamsRan && !m_forged.refused) {
    ++failed;
    m_err << "ferrox play: the room server let in a forged session token: " << m_forged.failure << "\n";
  }
  for (const auto& d : disagreements) {
    ++failed;
    m_err << "ferrox play: the bots and the room server disagree: " << d << "\n";
  }
  if (!matchesAgree) ++failed;
  if (failed) return 1;
  m_out << "all " << m_results.size() << " bots ready" << (m_st.lobby ? ", every friend cycle done" : "")
        << (m_teamGroupRan ? ", every team in the match room" : "") << (m_matchRan ? ", the match played" : "") << "\n";
  return 0;
}

int PlayRun::Interrupted() {
  StopServices();
  m_err << "ferrox play: interrupted; the services and clients are stopped\n";
  // 130 is the shell's convention for a program ended by SIGINT, 128 + 2; SIGTERM ends with the
  // same status here.
  return 130;
}

// Called at every poll of a client group, so it returns before opening the log when there is
// nothing new.
void PlayRun::DrainRoomServer() {
  const auto lines = m_rooms.process.ReadLines();
  if (lines.empty()) return;
  // Append mode matters: the file is reopened on each call, and truncating it would keep only the
  // latest batch.
  std::ofstream log(m_st.varDir + "/room-server.log", std::ios::app);
  for (const auto& l : lines) log << l << "\n";
}

// Drains first so that lines still in the pipe reach the log, and stops the room server before the
// account server it relies on.
void PlayRun::StopServices() {
  DrainRoomServer();
  m_rooms.process.Stop();
  m_accounts.process.Stop();
  m_words.process.Stop();
}

// The one way this file runs clients: it supplies the service addresses, drains the room server at
// every poll and adds each client's start and end to the timeline under the group's phase name.
void PlayRun::RunGroup(std::vector<Client>& clients, const ClientGroup& group, const std::function<void()>& onPoll) {
  RunClients(clients, m_st, group, m_accounts.address, m_wordsUrl, m_clock, m_out, [&] {
    DrainRoomServer();
    // The default argument is an empty function, and calling that would throw.
    if (onPoll) onPoll();
  });
  for (const Client& c : clients) m_timeline.push_back({c.member.name, group.phase, c.started, c.ended});
}

int RunPlay(const PlaySettings& st, std::ostream& out, std::ostream& err, PlayClock& clock) {
  // The run winds down on SIGINT/SIGTERM, stopping its children, instead of
  // leaving the services listening behind a killed parent.
  StopSignals signals;
  // The PlayRun is a temporary that ends with this statement, so its child processes are destroyed
  // while `signals` is still in place.
  return PlayRun(st, out, err, clock).Run();
}

}  // namespace ferrox::bots
