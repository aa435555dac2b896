#include "game/bots/play_session.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/account/nick_rules.h"
#include "game/bots/child_process.h"

namespace ferrox::bots {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
  r.status = str("status");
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

std::size_t DisplayWidth(const std::string& s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int len = 1;
    if (c >= 0xF0)
      len = 4, cp = c & 0x07;
    else if (c >= 0xE0)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xC0)
      len = 2, cp = c & 0x1F;
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    w += wide ? 2 : 1;
  }
  return w;
}

std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t w = DisplayWidth(s);
  return s + std::string(width > w ? width - w : 0, ' ');
}

std::string Seconds(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(2) << s;
  return o.str();
}

// Rows as columns aligned by display width, two spaces apart; the first row is
// the header, underlined when `rule` is set.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows, bool rule) {
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string line;
    for (std::size_t c = 0; c < rows[i].size(); ++c)
      line += (c ? "  " : "") + (c + 1 < rows[i].size() ? Pad(rows[i][c], widths[c]) : rows[i][c]);
    out += line + "\n";
    if (i == 0 && rule) {
      std::size_t total = 0;
      for (auto w : widths) total += w + 2;
      out += std::string(total - 2, '-') + "\n";
    }
  }
  return out;
}

}  // namespace

std::string FormatTable(const std::vector<BotResult>& results, const std::vector<ExtraColumn>& extra) {
  std::vector<std::vector<std::string>> rows{{"bot", "account", "path", "nickname", "nickname outcome"}};
  for (const auto& c : extra) rows[0].push_back(c.header);
  rows[0].push_back("seconds");
  for (const auto& r : results) {
    const bool ok = r.status == "ready";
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

namespace {

// Set by SIGINT/SIGTERM: the run winds down, stopping its children, instead of
// leaving the services listening behind a killed parent.
volatile std::sig_atomic_t g_interrupted = 0;
void OnStopSignal(int) { g_interrupted = 1; }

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
  std::vector<std::string> extraArgs;  ///< appended to the command line (the lobby's)
};

std::vector<std::string> ClientArgs(const PlaySettings& st, const FleetMember& b, const std::string& account,
                                    const std::string& wordsUrl) {
  std::vector<std::string> a{st.binDir + "/ferrox",
                             "client",
                             "--bot",
                             b.name,
                             "--data-dir",
                             st.varDir + "/bots/" + b.name,
                             "--account",
                             account,
                             "--words",
                             wordsUrl,
                             "--nick",
                             b.nick,
                             "--timeout",
                             std::to_string(static_cast<int>(st.clientTimeout))};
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

// Runs the clients at once until all have reported or `timeout` has passed.
void RunClients(std::vector<Client>& clients, const PlaySettings& st, const std::string& account,
                const std::string& wordsUrl, std::ostream& out) {
  const auto start = Clock::now();
  for (auto& c : clients) {
    const std::string dir = st.varDir + "/bots/" + c.member.name;
    fs::create_directories(dir);
    c.result.bot = c.member.name;
    std::vector<std::string> args = ClientArgs(st, c.member, account, wordsUrl);
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    if (!c.process.Start(args, dir + "/client.log")) {
      c.result.failure = c.process.Error();
      c.done = true;
    }
  }
  const bool tty = st.progress && ::isatty(STDOUT_FILENO);
  std::string last;
  for (;;) {
    std::size_t ready = 0, failed = 0;
    for (auto& c : clients) {
      if (!c.done) Collect(c);
      if (c.done) (c.result.status == "ready" ? ready : failed)++;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t running = clients.size() - ready - failed;
    std::ostringstream line;
    line << "bots: " << ready << "/" << clients.size() << " ready, " << failed << " failed, " << running << " running";
    if (st.progress && line.str() != last) {
      last = line.str();
      if (tty)
        out << "\r" << last << " (" << Seconds(elapsed) << " s)   " << std::flush;
      else
        out << last << "\n" << std::flush;
    }
    if (running == 0) break;
    const bool interrupted = g_interrupted != 0;
    if (elapsed > st.timeoutSeconds || interrupted) {
      for (auto& c : clients)
        if (!c.done) {
          c.process.Stop();
          c.result.failure = interrupted
                                 ? std::string("interrupted")
                                 : "no report within " + std::to_string(static_cast<int>(st.timeoutSeconds)) + " s";
          c.result.seconds = elapsed;
          c.done = true;
        }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (tty) out << "\n";
}

// One request through ferrox-acct; the JSON "data" of the awaited answer, or
// null when it did not come.
nlohmann::json AskAccountServer(const PlaySettings& st, const std::string& address, const std::string& message,
                                const nlohmann::json& body, const std::string& waitKey) {
  const auto colon = address.rfind(':');
  ChildProcess acct;
  if (!acct.Start(
          {st.binDir + "/ferrox-acct", "--host", address.substr(0, colon), "--port", address.substr(colon + 1),
           "--data-path", st.varDir + "/acct", "send", message, body.dump(), "--wait", waitKey, "--timeout", "5"},
          st.varDir + "/acct.log"))
    return nullptr;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!acct.Poll() && Clock::now() < deadline) acct.ReadLines(std::chrono::milliseconds(50));
  if (!acct.Poll()) acct.Stop();
  acct.ReadLines();
  for (const auto& line : acct.Output()) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == waitKey && j.contains("data")) return j["data"];
  }
  return nullptr;
}

// What the account server holds for each bot: its friends and its unread notices.
std::string ServerView(const PlaySettings& st, const std::string& address, const std::vector<BotResult>& bots) {
  std::vector<std::vector<std::string>> rows{{"bot", "account id", "friends on the server", "unread notices"}};
  for (const auto& b : bots) {
    if (b.uid.empty()) continue;
    const unsigned long uid = std::stoul(b.uid);
    const nlohmann::json self{{"selfid", uid}};
    std::string friends = "?", unread = "?";
    if (auto f = AskAccountServer(st, address, "C2SFRXFreindListInfo", self, "Enum_S2CFRXFreindListResult");
        f.is_object()) {
      friends.clear();
      for (const auto& u : f.value("userList", nlohmann::json::array()))
        friends += (friends.empty() ? "" : ", ") + u.value("nick", std::string("?"));
      if (friends.empty()) friends = "none";
    }
    if (auto n =
            AskAccountServer(st, address, "C2SFRXGetFriendAplyListInfo", self, "Enum_S2CFRXgetFriendAplyListResult");
        n.is_object()) {
      int count = 0;
      for (const char* list : {"aplyList", "agreeList", "refuseList", "messageList", "invateList", "removeFriend"})
        for (const auto& e : n.value(list, nlohmann::json::array()))
          if (!e.value("isRead", false) && e.value("userid", 0ul) != uid) ++count;
      unread = std::to_string(count);
    }
    rows.push_back({b.bot, b.uid, friends, unread});
  }
  return AlignedTable(rows, false);
}

}  // namespace

int RunPlay(const PlaySettings& st, std::ostream& out, std::ostream& err) {
  g_interrupted = 0;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  struct sigaction oldInt {
  }, oldTerm{};
  ::sigaction(SIGINT, &stop, &oldInt);
  ::sigaction(SIGTERM, &stop, &oldTerm);
  struct Restore {
    struct sigaction i, t;
    ~Restore() {
      ::sigaction(SIGINT, &i, nullptr);
      ::sigaction(SIGTERM, &t, nullptr);
    }
  } restore{oldInt, oldTerm};
  std::error_code ec;
  fs::create_directories(st.varDir + "/bots", ec);
  if (ec) {
    err << "ferrox play: cannot create " << st.varDir << "/bots: " << ec.message() << "\n";
    return 2;
  }
  for (const char* exe : {"ferrox", "ferrox-account-server", "ferrox-words"})
    if (!fs::exists(st.binDir + "/" + exe)) {
      err << "ferrox play: " << st.binDir << "/" << exe << " is missing; build everything first (make build)\n";
      return 2;
    }
  if (!fs::exists(st.wordList)) {
    err << "ferrox play: word list " << st.wordList << " is missing\n";
    return 2;
  }

  Service accounts{"ferrox-account-server", {}, {}};
  Service words{"ferrox-words", {}, {}};
  if (!StartService(accounts,
                    {st.binDir + "/ferrox-account-server", "--listen", "127.0.0.1:0", "--db", st.varDir + "/account.db",
                     "--threads", "2", "--hash-threads", "2"},
                    st.varDir + "/account-server.log", err))
    return 2;
  if (!StartService(words, {st.binDir + "/ferrox-words", "--listen", "127.0.0.1:0", "--words", st.wordList},
                    st.varDir + "/words.log", err))
    return 2;
  const std::string wordsUrl = "http://" + words.address + "/maskword/maskwords.php";
  out << "account server on " << accounts.address << ", word check on " << words.address << "\n";

  // The keeper holds the nickname some bots try first, so "taken" is certain.
  const std::string takenNick = "老兵";
  std::vector<Client> keeper(1);
  keeper[0].member = {"keeper", takenNick, {}};
  PlaySettings alone = st;
  alone.timeoutSeconds = st.clientTimeout;
  alone.progress = false;
  RunClients(keeper, alone, accounts.address, wordsUrl, out);
  if (g_interrupted) {
    err << "ferrox play: interrupted; the services and clients are stopped\n";
    return 130;
  }
  if (keeper[0].result.status != "ready" || keeper[0].result.nick != takenNick) {
    err << "ferrox play: the keeper could not take the nickname " << takenNick << ": "
        << (keeper[0].result.failure.empty() ? "it holds \"" + keeper[0].result.nick + "\"" : keeper[0].result.failure)
        << " (see " << st.varDir << "/bots/keeper/client.log)\n";
    return 1;
  }

  const std::string listedWord = PickListedWord(st.wordList);
  std::vector<FleetMember> fleet = DemoFleet(takenNick, listedWord);
  std::vector<Client> clients(fleet.size());
  for (std::size_t i = 0; i < fleet.size(); ++i) clients[i].member = fleet[i];
  out << "running " << clients.size() << " bots (" << takenNick << " is taken"
      << (listedWord.empty() ? "" : ", " + listedWord + " is a listed word") << ")\n";
  RunClients(clients, st, accounts.address, wordsUrl, out);

  if (g_interrupted) {
    accounts.process.Stop();
    words.process.Stop();
    err << "ferrox play: interrupted; the services and clients are stopped\n";
    return 130;
  }

  std::vector<BotResult> results;
  for (auto& c : clients) results.push_back(c.result);
  std::vector<ExtraColumn> columns = st.extraColumns;
  bool allReady = std::all_of(results.begin(), results.end(), [](const BotResult& r) { return r.status == "ready"; });
  if (st.lobby && allReady) {
    // Friends tell each other their account ids; here the organiser does.
    std::vector<Client> lobby(fleet.size());
    const std::string badWordText = listedWord.empty() ? "" : "吃我一枪，" + listedWord;
    for (std::size_t i = 0; i < fleet.size(); ++i) lobby[i].member = fleet[i];
    for (const LobbyPairing& p : PairUp(fleet.size())) {
      lobby[p.applicant].extraArgs = LobbyArgs(results[p.peer], true, p.unfriend, badWordText);
      lobby[p.peer].extraArgs = LobbyArgs(results[p.applicant], false, false, "");
    }
    std::vector<Client> paired;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < lobby.size(); ++i)
      if (!lobby[i].extraArgs.empty()) paired.push_back(std::move(lobby[i])), where.push_back(i);
    out << "lobby: " << paired.size() / 2 << " pairs befriend each other, chat and look at the ranking\n";
    PlaySettings inLobby = st;
    inLobby.timeoutSeconds = st.lobbyTimeout;
    inLobby.clientTimeout = std::max(st.clientTimeout, st.lobbyTimeout - 10);
    RunClients(paired, inLobby, accounts.address, wordsUrl, out);
    if (g_interrupted) {
      accounts.process.Stop();
      words.process.Stop();
      err << "ferrox play: interrupted; the services and clients are stopped\n";
      return 130;
    }
    for (std::size_t k = 0; k < paired.size(); ++k) {
      BotResult& r = results[where[k]];
      const BotResult& l = paired[k].result;
      if (l.line.is_object() && l.line.contains("social")) r.line["social"] = l.line["social"];
      r.line["lobbySeconds"] = std::round(l.seconds * 100) / 100;
      if (l.status != "ready") {
        r.status = "failed";
        r.failure = "lobby: " + (l.failure.empty() ? std::string("no report") : l.failure);
      }
    }
    for (const auto& [header, key] : std::vector<std::pair<std::string, std::string>>{{"friend", "/social/friend"},
                                                                                      {"chat", "/social/chat"},
                                                                                      {"reply", "/social/reply"},
                                                                                      {"notice", "/social/notice"},
                                                                                      {"unfriend", "/social/unfriend"},
                                                                                      {"ranking", "/social/ranking"},
                                                                                      {"lobby s", "/lobbySeconds"}})
      columns.push_back({header, key});
  }

  out << FormatTable(results, columns);
  if (st.lobby && allReady) out << "\nthe account server's view:\n" << ServerView(st, accounts.address, results);
  accounts.process.Stop();
  words.process.Stop();
  std::size_t failed = 0;
  for (const auto& r : results)
    if (r.status != "ready") {
      ++failed;
      err << "ferrox play: " << r.bot << " did not get through: " << r.failure << " (see " << st.varDir << "/bots/"
          << r.bot << "/client.log)\n";
    }
  if (failed) return 1;
  out << "all " << results.size() << " bots ready" << (st.lobby ? ", every friend cycle done" : "") << "\n";
  return 0;
}

}  // namespace ferrox::bots
