#include "game/bots/play_session.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/account/nick_rules.h"
#include "client/replay/recorded_matches.h"
#include "game/bots/bot_memory.h"
#include "game/bots/child_process.h"
#include "game/bots/match_phase.h"
#include "game/bots/stop_signals.h"
#include "game/bots/team_phase.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

PlayClock& SteadyPlayClock() {
  struct Steady final : PlayClock {
    Clock::time_point Now() override { return Clock::now(); }
    void Pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  };
  static Steady clock;
  return clock;
}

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

std::vector<FleetMember> Fleet(std::size_t size, const std::string& takenNick, const std::string& listedWord) {
  std::vector<FleetMember> fleet = DemoFleet(takenNick, listedWord);
  if (size < fleet.size()) fleet.resize(size);
  for (std::size_t i = fleet.size(); i < size; ++i) {
    std::string number = std::to_string(i + 1);
    if (number.size() < 2) number.insert(0, "0");
    fleet.push_back({"bot" + number, "Bot" + number, {}});
  }
  return fleet;
}

std::string PickListedWord(const std::string& wordFile) {
  std::ifstream in(wordFile);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string nick = line + "王";
    if (nick.size() <= 21 && account::NickFormMatches(nick)) return line;
  }
  return {};
}

std::vector<LobbyPairing> PairUp(std::size_t fleetSize) {
  std::vector<LobbyPairing> pairs;
  for (std::size_t i = 0; i + 1 < fleetSize; i += 2) pairs.push_back({i, i + 1, i == 0});
  return pairs;
}

std::vector<std::string> LobbyArgs(const BotResult& peer, bool applicant, bool unfriend,
                                   const std::string& badWordText) {
  std::vector<std::string> a{"--friend-id", peer.uid, "--friend-nick", peer.nick};
  if (applicant) a.push_back("--applicant");
  if (applicant && !badWordText.empty()) a.insert(a.end(), {"--bad-word-text", badWordText});
  if (unfriend) a.push_back("--unfriend");
  return a;
}

bool ParseBotResult(const std::string& line, BotResult& r) {
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("bot")) return false;
  auto str = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
  r.bot = str("bot");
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

namespace {

std::string Seconds(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(2) << s;
  return o.str();
}

}  // namespace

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

std::string RankingInWords(const std::string& cell) {
  // "N on page 1, LABEL P": the rows filled and the own place the label shows.
  const std::size_t on = cell.find(" on page 1, ");
  const std::size_t digits = cell.find_last_of("0123456789");
  if (on == std::string::npos || on == 0 || cell.find_first_not_of("0123456789") != on || digits == std::string::npos ||
      digits < on)
    return cell;
  std::size_t first = digits;
  while (first > on && std::isdigit(static_cast<unsigned char>(cell[first - 1]))) --first;
  if (first <= on + 12) return cell;
  return "page 1 lists " + cell.substr(0, on) + " players, own rank " + cell.substr(first, digits + 1 - first);
}

std::string FormatLobbyTable(const std::vector<BotResult>& results) {
  std::vector<std::vector<std::string>> rows{
      {"bot", "friend", "chat", "reply", "notice", "unfriend", "ranking", "seconds"}};
  for (const auto& r : results) {
    const nlohmann::json social =
        r.line.is_object() ? r.line.value("social", nlohmann::json::object()) : nlohmann::json();
    auto cell = [&](const char* key) {
      const std::string v = social.is_object() && social.contains(key) && social[key].is_string()
                                ? social[key].get<std::string>()
                                : std::string();
      return v.empty() ? std::string("-") : v;
    };
    const bool inLobby = r.line.is_object() && r.line.contains("lobbySeconds") && r.line["lobbySeconds"].is_number();
    rows.push_back({r.bot, cell("friend"), cell("chat"), cell("reply"), cell("notice"), cell("unfriend"),
                    cell("ranking") == "-" ? "-" : RankingInWords(cell("ranking")),
                    inLobby ? Seconds(r.line["lobbySeconds"].get<double>()) : "-"});
  }
  return AlignedTable(rows, true);
}

std::string FormatTimeline(const std::vector<PhaseSpan>& spans, std::size_t width) {
  double total = 0;
  std::vector<std::string> bots;
  for (const auto& s : spans) {
    total = std::max(total, s.end);
    if (std::find(bots.begin(), bots.end(), s.bot) == bots.end()) bots.push_back(s.bot);
  }
  if (bots.empty() || width < 10) return {};
  if (total <= 0) total = 1;
  std::size_t nameWidth = 3;
  for (const auto& b : bots) nameWidth = std::max(nameWidth, DisplayWidth(b));
  auto column = [&](double t) {
    return std::min(width - 1, static_cast<std::size_t>(std::max(0.0, t) / total * static_cast<double>(width)));
  };
  std::string out = "where the time went (seconds since the run began; # signing in, = lobby, + teams, * match)\n";
  // The axis: a mark every ten columns with its time.
  std::string axis(width + 1, ' ');
  for (std::size_t c = 0; c <= width; c += 10) {
    const std::string mark = "|" + Seconds(total * static_cast<double>(c) / static_cast<double>(width));
    for (std::size_t k = 0; k < mark.size() && c + k < axis.size(); ++k) axis[c + k] = mark[k];
  }
  out += std::string(nameWidth + 2, ' ') + axis + "\n";
  for (const auto& bot : bots) {
    std::string bar(width, ' ');
    std::string figures;
    for (const auto& s : spans) {
      if (s.bot != bot) continue;
      const char mark = s.phase == "lobby" ? '=' : s.phase == "teams" ? '+' : s.phase == "match" ? '*' : '#';
      for (std::size_t c = column(s.start); c <= column(s.end); ++c) bar[c] = mark;
      figures += (figures.empty() ? "" : ", ") + s.phase + " " + Seconds(s.start) + "-" + Seconds(s.end) + " s";
    }
    out += PadToWidth(bot, nameWidth) + "  |" + bar + "|  " + figures + "\n";
  }
  return out;
}

namespace {

// CPU seconds of the children this process has waited for (the clients, the queries).
double ChildrenCpuSeconds() {
  rusage u{};
  if (::getrusage(RUSAGE_CHILDREN, &u) != 0) return 0;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

struct Service {
  std::string name;
  ChildProcess process;
  std::string address;  // HOST:PORT
};

bool StartService(Service& s, const std::vector<std::string>& argv, const std::string& log, std::ostream& err) {
  if (!s.process.Start(argv, log)) {
    err << "ferrox play: " << s.process.Error() << "\n";
    return false;
  }
  std::string line;
  if (!s.process.WaitForLine("listening on ", std::chrono::seconds(15), line)) {
    const auto status = s.process.Poll();
    err << "ferrox play: " << s.name << " did not report its address"
        << (status ? " (exited with status " + std::to_string(*status) + ")" : " within 15 s") << "; see " << log
        << "\n";
    return false;
  }
  s.address = line.substr(std::string("listening on ").size());
  return true;
}

struct Client {
  FleetMember member;
  ChildProcess process;
  BotResult result;
  bool done = false;
  double started = 0;                  ///< seconds since the run began
  double ended = -1;                   ///< when its report (or its end) came; -1 while it runs
  std::vector<std::string> extraArgs;  ///< appended to the command line (the lobby's)
};

std::vector<std::string> ClientArgs(const std::string& binDir, const std::string& varDir, const FleetMember& b,
                                    const std::string& account, const std::string& wordsUrl, double clientTimeout) {
  std::vector<std::string> a{binDir + "/ferrox",
                             "client",
                             "--bot",
                             b.name,
                             "--data-dir",
                             varDir + "/bots/" + b.name,
                             "--account",
                             account,
                             "--words",
                             wordsUrl,
                             "--nick",
                             b.nick,
                             "--timeout",
                             std::to_string(static_cast<int>(clientTimeout)),
                             "--replays",
                             varDir + "/replays"};
  for (const auto& t : b.nickTries) {
    a.push_back("--try-nick");
    a.push_back(t);
  }
  return a;
}

void Collect(Client& c) {
  for (const auto& line : c.process.ReadLines())
    if (BotResult r; ParseBotResult(line, r)) {
      c.result = r;
      c.done = true;
    }
  if (!c.done)
    if (auto status = c.process.Poll()) {
      c.process.ReadLines();
      for (const auto& line : c.process.Output())
        if (BotResult r; ParseBotResult(line, r)) c.result = r, c.done = true;
      if (!c.done) {
        c.result.bot = c.member.name;
        c.result.failure = "client exited with status " + std::to_string(*status) + " without a report";
        c.done = true;
      }
    }
}

// A client past its group's time: stopped, and its own last report (if it
// managed one) kept after `why`.
void StopLate(Client& c, const std::string& why, double elapsed) {
  c.process.Stop();
  c.process.ReadLines();
  BotResult last;
  bool reported = false;
  for (const auto& line : c.process.Output())
    if (BotResult r; ParseBotResult(line, r)) last = r, reported = true;
  if (reported) c.result = last;
  c.result.bot = c.member.name;
  c.result.status = BotStatus::Failed;
  c.result.failure = why + (reported && !last.failure.empty() ? "; " + last.failure : std::string());
  c.result.seconds = elapsed;
  c.done = true;
}

// One group of clients run at once: the keeper alone, the fleet signing in,
// the pairs in the lobby, the teams.
struct ClientGroup {
  std::string phase;           ///< what the progress line counts ("signing in", "lobby")
  double timeoutSeconds = 0;   ///< for the whole group
  double clientTimeout = 0;    ///< handed to each client
  bool progress = false;       ///< the progress line
  Clock::time_point runStart;  ///< the clients' times are counted from here
};

// Runs the clients at once until all have reported, `group.timeoutSeconds`
// has passed or the run is interrupted.
void RunClients(std::vector<Client>& clients, const PlaySettings& st, const ClientGroup& group,
                const std::string& account, const std::string& wordsUrl, PlayClock& clock, std::ostream& out,
                const std::function<void()>& onPoll) {
  const auto start = clock.Now();
  auto sinceRun = [&] { return std::chrono::duration<double>(clock.Now() - group.runStart).count(); };
  for (auto& c : clients) {
    c.started = sinceRun();
    const std::string dir = st.varDir + "/bots/" + c.member.name;
    fs::create_directories(dir);
    c.result.bot = c.member.name;
    std::vector<std::string> args = ClientArgs(st.binDir, st.varDir, c.member, account, wordsUrl, group.clientTimeout);
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    if (!c.process.Start(args, dir + "/client.log")) {
      c.result.failure = c.process.Error();
      c.done = true;
    }
  }
  const bool tty = group.progress && ::isatty(STDOUT_FILENO);
  std::string last;
  for (;;) {
    std::size_t ready = 0, failed = 0;
    for (auto& c : clients) {
      if (!c.done) Collect(c);
      if (c.done && c.ended < 0) c.ended = sinceRun();
      if (c.done) (c.result.status == BotStatus::Ready ? ready : failed)++;
    }
    const double elapsed = std::chrono::duration<double>(clock.Now() - start).count();
    const std::size_t running = clients.size() - ready - failed;
    std::ostringstream line;
    line << group.phase << ": " << ready << "/" << clients.size() << " ready, " << failed << " failed, " << running
         << " running";
    if (group.progress && line.str() != last) {
      last = line.str();
      if (tty)
        out << "\r" << last << " (" << Seconds(elapsed) << " s)   " << std::flush;
      else
        out << last << "\n" << std::flush;
    }
    onPoll();
    if (running == 0) break;
    const bool interrupted = StopSignals::Requested();
    if (elapsed > group.timeoutSeconds || interrupted) {
      // All are told at once; each writes its last step before it is waited for.
      for (auto& c : clients)
        if (!c.done) c.process.Terminate();
      for (auto& c : clients)
        if (!c.done)
          StopLate(c,
                   interrupted ? std::string("interrupted")
                               : "no report within " + std::to_string(static_cast<int>(group.timeoutSeconds)) + " s",
                   elapsed);
      for (auto& c : clients)
        if (c.ended < 0) c.ended = sinceRun();
      break;
    }
    clock.Pause(std::chrono::milliseconds(50));
  }
  if (tty) out << "\n";
}

// One request through ferrox-acct; the JSON "data" of the awaited answer, or
// null when it did not come.
// Asks as the bot whose remembered account is in `signIn` (bot.json): the
// server takes social requests only with the sender's session.
nlohmann::json AskAccountServer(const PlaySettings& st, const std::string& address, const std::string& message,
                                const nlohmann::json& body, const std::string& waitKey, const std::string& signIn,
                                PlayClock& clock) {
  const auto colon = address.rfind(':');
  ChildProcess acct;
  if (!acct.Start({st.binDir + "/ferrox-acct", "--host", address.substr(0, colon), "--port", address.substr(colon + 1),
                   "--data-path", st.varDir + "/acct", "send", message, body.dump(), "--wait", waitKey, "--timeout",
                   "5", "--sign-in", signIn},
                  st.varDir + "/acct.log"))
    return nullptr;
  const auto deadline = clock.Now() + std::chrono::seconds(10);
  while (!acct.Poll() && clock.Now() < deadline) acct.ReadLines(std::chrono::milliseconds(50));
  if (!acct.Poll()) acct.Stop();
  acct.ReadLines();
  for (const auto& line : acct.Output()) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == waitKey && j.contains("data")) return j["data"];
  }
  return nullptr;
}

// What the account server holds for each bot: its friends and the unread
// notices that light its new-notices marker, counted by the marker's own rule
// (every list, the player's own chat messages skipped), so the two agree.
std::string ServerView(const PlaySettings& st, const std::string& address, const std::vector<BotResult>& bots,
                       PlayClock& clock) {
  std::vector<std::vector<std::string>> rows{{"bot", "account id", "friends on the server", "unread notices"}};
  for (const auto& b : bots) {
    if (b.uid.empty()) continue;
    const unsigned long uid = std::stoul(b.uid);
    const nlohmann::json self{{"selfid", uid}};
    const std::string signIn = BotMemory(st.varDir + "/bots/" + b.bot).Path();
    std::string friends = "?", unread = "?";
    if (auto f =
            AskAccountServer(st, address, "C2SFRXFreindListInfo", self, "Enum_S2CFRXFreindListResult", signIn, clock);
        f.is_object()) {
      friends.clear();
      for (const auto& u : f.value("userList", nlohmann::json::array()))
        friends += (friends.empty() ? "" : ", ") + u.value("nick", std::string("?"));
      if (friends.empty()) friends = "none";
    }
    if (auto n = AskAccountServer(st, address, "C2SFRXGetFriendAplyListInfo", self,
                                  "Enum_S2CFRXgetFriendAplyListResult", signIn, clock);
        n.is_object()) {
      int count = 0;
      for (const std::string list :
           {"agreeList", "aplyList", "messageList", "refuseList", "invateList", "removeFriend"})
        for (const auto& e : n.value(list, nlohmann::json::array()))
          if (!e.value("isRead", false) && !(list == "messageList" && e.value("userid", 0ul) == uid)) ++count;
      unread = std::to_string(count);
    }
    rows.push_back({b.bot, b.uid, friends, unread});
  }
  return AlignedTable(rows, false);
}

// Players one match room seats (the match scene's rooms are made for 30).
constexpr std::size_t kMatchRoomSeats = 30;

// The holder of the nickname some bots try first, so that "taken" is certain.
const std::string kTakenNick = "老兵";

// One `ferrox play`, phase by phase. A phase returns nothing to go on, or
// the exit status to stop with; an interruption between phases takes the
// one interrupted exit.
class PlayRun {
 public:
  PlayRun(const PlaySettings& st, std::ostream& out, std::ostream& err, PlayClock& clock)
      : m_st(st), m_out(out), m_err(err), m_clock(clock) {}

  int Run() {
    m_runStart = m_clock.Now();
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

 private:
  std::optional<int> StartServices() {
    std::error_code ec;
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

  std::optional<int> Keeper() {
    std::vector<Client> keeper(1);
    keeper[0].member = {"keeper", kTakenNick, {}};
    RunGroup(keeper, {"keeper", m_st.clientTimeout, m_st.clientTimeout, false, m_runStart});
    if (StopSignals::Requested()) return std::nullopt;
    const BotResult& r = keeper[0].result;
    if (r.status != BotStatus::Ready || r.nick != kTakenNick) {
      m_err << "ferrox play: the keeper could not take the nickname " << kTakenNick << ": "
            << (r.failure.empty() ? "it holds \"" + r.nick + "\"" : r.failure) << " (see " << m_st.varDir
            << "/bots/keeper/client.log)\n";
      return 1;
    }
    return std::nullopt;
  }

  std::optional<int> FleetSignIn() {
    m_listedWord = PickListedWord(m_st.wordList);
    m_fleet = Fleet(static_cast<std::size_t>(std::max(1, m_st.bots)), kTakenNick, m_listedWord);
    std::vector<Client> clients(m_fleet.size());
    for (std::size_t i = 0; i < m_fleet.size(); ++i) clients[i].member = m_fleet[i];
    m_out << "running " << clients.size() << " bots (" << kTakenNick << " is taken"
          << (m_listedWord.empty() ? "" : ", " + m_listedWord + " is a listed word") << ")\n";
    RunGroup(clients, {"signing in", m_st.timeoutSeconds, m_st.clientTimeout, m_st.progress, m_runStart});
    for (auto& c : clients) m_results.push_back(c.result);
    m_columns = m_st.extraColumns;
    m_allSignedIn = std::all_of(m_results.begin(), m_results.end(),
                                [](const BotResult& r) { return r.status == BotStatus::Ready; });
    return std::nullopt;
  }

  std::optional<int> Lobby() {
    if (!m_st.lobby || !m_allSignedIn) return std::nullopt;
    // Friends tell each other their account ids; here the organiser does.
    std::vector<Client> lobby(m_fleet.size());
    const std::string badWordText = m_listedWord.empty() ? "" : "吃我一枪，" + m_listedWord;
    for (std::size_t i = 0; i < m_fleet.size(); ++i) lobby[i].member = m_fleet[i];
    for (const LobbyPairing& p : PairUp(m_fleet.size())) {
      lobby[p.applicant].extraArgs = LobbyArgs(m_results[p.peer], true, p.unfriend, badWordText);
      lobby[p.peer].extraArgs = LobbyArgs(m_results[p.applicant], false, false, "");
    }
    std::vector<Client> paired;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < lobby.size(); ++i)
      if (!lobby[i].extraArgs.empty()) paired.push_back(std::move(lobby[i])), where.push_back(i);
    m_out << "lobby: " << paired.size() / 2 << " pairs befriend each other, chat and look at the ranking\n";
    RunGroup(paired, {"lobby", m_st.lobbyTimeout, std::max(m_st.clientTimeout, m_st.lobbyTimeout - 10), m_st.progress,
                      m_runStart});
    if (StopSignals::Requested()) return std::nullopt;
    for (std::size_t k = 0; k < paired.size(); ++k) {
      BotResult& r = m_results[where[k]];
      const BotResult& l = paired[k].result;
      if (l.line.is_object() && l.line.contains("social")) r.line["social"] = l.line["social"];
      r.line["lobbySeconds"] = l.seconds;
      if (l.status != BotStatus::Ready) {
        r.status = BotStatus::Failed;
        r.failure = "lobby: " + (l.failure.empty() ? std::string("no report") : l.failure);
      }
    }

    m_lobbyRan = true;
    return std::nullopt;
  }

  std::optional<int> Teams() {
    if (!m_lobbyRan) return std::nullopt;
    const BotResult& bot = m_results.front();
    m_forged =
        TryForgedToken(m_st.binDir, m_st.varDir + "/bots/" + bot.bot + "/forged", m_rooms.address, bot.uid, m_clock);
    m_forgedBy = bot.bot;
    m_teamsRan = true;
    const bool lobbyOk = std::all_of(m_results.begin(), m_results.end(),
                                     [](const BotResult& r) { return r.status == BotStatus::Ready; });
    // The teams all go into one match room, which seats 30: a larger match run plays without them.
    const bool oneRoom = !m_st.match || MatchCount() == 1;
    if (m_st.teams && lobbyOk && !oneRoom)
      m_out << "teams: left out, the " << m_fleet.size() << " bots play " << MatchCount()
            << " matches in rooms of their own\n";
    if (m_st.teams && lobbyOk && oneRoom) RunTeamGroup();
    return std::nullopt;
  }

  std::string RoomsFile() const { return m_st.varDir + "/rooms.json"; }

  // Every bot once more from its sign-in (remembered), through the lobby into
  // the match room with its team. The per-bot options are all in TeamArgs.
  void RunTeamGroup() {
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
    RunGroup(group,
             {m_st.match ? "teams, match" : "teams", m_st.teamTimeout + matchSeconds + (m_st.match ? 20 : 0),
              m_st.teamTimeout - 5 + matchSeconds, m_st.progress, m_runStart},
             [&pacer] { pacer.Look(); });
    m_matchRooms = pacer.Fullest();
    if (StopSignals::Requested()) return;
    for (std::size_t k = 0; k < seats.size(); ++k) {
      BotResult& r = m_results[seats[k].bot];
      const BotResult& t = group[k].result;
      if (t.line.is_object() && t.line.contains("team")) r.line["team"] = t.line["team"];
      r.line["teamSeconds"] = t.seconds;
      if (m_st.match) {
        if (m_matchResults.empty()) m_matchResults.resize(m_fleet.size());
        m_matchResults[seats[k].bot] = t;
        if (m_matchResults[seats[k].bot].bot.empty()) m_matchResults[seats[k].bot].bot = m_fleet[seats[k].bot].name;
      }
      if (t.status != BotStatus::Ready) {
        r.status = BotStatus::Failed;
        r.failure = "teams: " + (t.failure.empty() ? std::string("no report") : t.failure);
      }
    }
    m_teamGroupRan = true;
    if (m_st.match) {
      group.clear();  // each client waited for, so that its CPU counts
      StopServiceCpu();
      MatchGroup g{"", {}};
      for (const TeamSeat& seat : seats) {
        g.members.push_back(seat.bot);
        const nlohmann::json& line = m_matchResults[seat.bot].line;
        if (g.room.empty() && line.is_object() && line.contains("match") && line["match"].value("room", "") != "")
          g.room = line["match"]["room"];
      }
      if (g.room.empty()) g.room = "FriendTeam" + firstLeaderUid;
      m_matchGroups = {g};
      m_matchRan = true;
    }
  }

  // The services' CPU while the clients of the match ran: the room and account servers' load.
  void StartServiceCpu() {
    m_cpuStart = m_clock.Now();
    m_clientsCpu = ChildrenCpuSeconds();
    m_roomCpu = m_rooms.process.CpuSeconds();
    m_accountCpu = m_accounts.process.CpuSeconds();
  }
  void StopServiceCpu() {
    const double wall = std::chrono::duration<double>(m_clock.Now() - m_cpuStart).count();
    auto line = [&](const char* who, double cpu) {
      return std::string(who) + " " + Seconds(cpu) + " s of CPU (" + Seconds(wall > 0 ? 100 * cpu / wall : 0) +
             "% of a core)";
    };
    // The clients have all been waited for by now: their CPU is in the children's.
    const double clients = ChildrenCpuSeconds() - m_clientsCpu;
    const double perClient = m_fleet.empty() || wall <= 0 ? 0 : clients / static_cast<double>(m_fleet.size()) / wall;
    m_serviceCpu = "CPU while the match's clients ran (" + Seconds(wall) +
                   " s): " + line("room server", m_rooms.process.CpuSeconds() - m_roomCpu) + ",\n  " +
                   line("account server", m_accounts.process.CpuSeconds() - m_accountCpu) + ",\n  the " +
                   std::to_string(m_fleet.size()) + " clients " + Seconds(clients) + " s (each " +
                   Seconds(100 * perClient) + "% of a core, " + Seconds(1000 * perClient / 60) +
                   " ms a frame at 60 frames a second)\n";
  }

  // The matches asked for, and more when the fleet would not fit their rooms.
  int MatchCount() const {
    const int needed = static_cast<int>((m_fleet.size() + kMatchRoomSeats - 1) / kMatchRoomSeats);
    return std::max({1, m_st.matchRules.matches, needed});
  }

  void PrintMatchRules() {
    const MatchRules& rules = m_st.matchRules;
    m_out << "match: a round of " << Seconds(rules.roundSeconds) << " s or " << rules.killLimit << " kills, level "
          << rules.level << "\n";
  }

  // Without the team phase (--no-lobby, --no-teams, or a lobby some bot did
  // not get through), every bot signs in again and goes from the ready screen
  // into its match room.
  std::optional<int> Match() {
    if (!m_st.match || !m_allSignedIn || m_teamGroupRan) return std::nullopt;
    const MatchRules& rules = m_st.matchRules;
    m_matchGroups = SplitIntoMatches(m_fleet.size(), MatchCount());
    const double clientSeconds = MatchClientSeconds(rules, m_st.clientTimeout);
    std::vector<Client> clients(m_fleet.size());
    for (const MatchGroup& g : m_matchGroups)
      for (std::size_t i : g.members) {
        clients[i].member = m_fleet[i];
        clients[i].extraArgs =
            MatchArgs(m_rooms.address, g, rules, static_cast<int>(i) + 1, clientSeconds - m_st.clientTimeout);
      }
    m_out << "match: " << m_fleet.size() << " bots in " << m_matchGroups.size() << " room"
          << (m_matchGroups.size() == 1 ? "" : "s") << ", round of " << Seconds(rules.roundSeconds) << " s or "
          << rules.killLimit << " kills, level " << rules.level << "\n";
    StartServiceCpu();
    RunGroup(clients, {"match", clientSeconds + 20, clientSeconds, m_st.progress, m_runStart});
    if (StopSignals::Requested()) return std::nullopt;
    for (std::size_t i = 0; i < clients.size(); ++i) m_matchResults.push_back(clients[i].result);
    clients.clear();  // each client waited for, so that its CPU counts
    StopServiceCpu();
    m_matchRan = true;
    return std::nullopt;
  }

  // The account server's ranking, page by page until every bot is on it (or a page is short).
  std::vector<RankRow> ServerRanking() {
    std::vector<RankRow> rows;
    if (m_results.empty() || m_results.front().uid.empty()) return rows;
    const std::string signIn = BotMemory(m_st.varDir + "/bots/" + m_results.front().bot).Path();
    std::size_t found = 0;
    for (unsigned page = 1; page <= 25 && found < m_fleet.size(); ++page) {
      const auto answer = AskAccountServer(m_st, m_accounts.address, "C2SRankListInfo",
                                           {{"userid", std::stoul(m_results.front().uid)}, {"page", page}},
                                           "Enum_S2CRankListResult", signIn, m_clock);
      if (!answer.is_object()) break;
      const auto list = answer.value("rankList", nlohmann::json::array());
      for (const auto& e : list) {
        RankRow r{e.value("RankID", 0), e.value("nick", std::string()), e.value("killcount", 0)};
        if (std::any_of(m_fleet.begin(), m_fleet.end(), [&](const FleetMember& m) { return m.nick == r.nick; })) {
          rows.push_back(r);
          ++found;
        }
      }
      if (list.size() < 20) break;
    }
    return rows;
  }

  // The match tables, the ranking and whether the numbers agree; false when they do not.
  bool ReportMatches() {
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
        m_err << "ferrox play: " << g.room << ": " << p << "\n";
        agree = false;
      }
    }
    m_out << m_serviceCpu;
    if (agree)
      m_out << "the numbers agree: every kill is a death, the results sent equal the scoreboard, the ranking "
               "shows them\n";
    return agree;
  }

  int Report() {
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
    const bool matchesAgree = !m_matchRan || ReportMatches();
    const std::string timeline = m_st.varDir + "/timeline.txt";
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
        m_err << "ferrox play: " << r.bot << " did not get through: " << r.failure << " (see " << m_st.varDir
              << "/bots/" << r.bot << "/client.log)\n";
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
          << (m_teamGroupRan ? ", every team in the match room" : "") << (m_matchRan ? ", the match played" : "")
          << "\n";
    return 0;
  }

  int Interrupted() {
    StopServices();
    m_err << "ferrox play: interrupted; the services and clients are stopped\n";
    return 130;
  }

  // The room server logs to standard output, the pipe it named its port on:
  // drained into its log, or a full pipe would stop the server.
  void DrainRoomServer() {
    const auto lines = m_rooms.process.ReadLines();
    if (lines.empty()) return;
    std::ofstream log(m_st.varDir + "/room-server.log", std::ios::app);
    for (const auto& l : lines) log << l << "\n";
  }

  void StopServices() {
    DrainRoomServer();
    m_rooms.process.Stop();
    m_accounts.process.Stop();
    m_words.process.Stop();
  }

  // `onPoll` runs at every look at the clients.
  void RunGroup(std::vector<Client>& clients, const ClientGroup& group, const std::function<void()>& onPoll = {}) {
    RunClients(clients, m_st, group, m_accounts.address, m_wordsUrl, m_clock, m_out, [&] {
      DrainRoomServer();
      if (onPoll) onPoll();
    });
    for (const Client& c : clients) m_timeline.push_back({c.member.name, group.phase, c.started, c.ended});
  }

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

}  // namespace

int RunPlay(const PlaySettings& st, std::ostream& out, std::ostream& err, PlayClock& clock) {
  // The run winds down on SIGINT/SIGTERM, stopping its children, instead of
  // leaving the services listening behind a killed parent.
  StopSignals signals;
  return PlayRun(st, out, err, clock).Run();
}

}  // namespace ferrox::bots
