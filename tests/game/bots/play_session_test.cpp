#include "game/bots/play_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "client/account/nick_rules.h"
#include "game/bots/lobby_phase.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BotResultLine, ParsesTheClientReport) {
  BotResult r;
  ASSERT_TRUE(
      ParseBotResult(R"({"bot":"alpha","status":"ready","account":"bot_alpha","path":"registered","nick":"阿尔法",)"
                     R"("nickOutcome":"registered after taken","seconds":1.5})",
                     r));
  EXPECT_EQ(r.bot, "alpha");
  EXPECT_EQ(r.status, BotStatus::Ready);
  EXPECT_EQ(r.nick, "阿尔法");
  EXPECT_EQ(r.nickOutcome, "registered after taken");
  EXPECT_DOUBLE_EQ(r.seconds, 1.5);
  EXPECT_FALSE(ParseBotResult("listening on 127.0.0.1:5", r));
  EXPECT_FALSE(ParseBotResult(R"({"status":"ready"})", r));
  EXPECT_FALSE(ParseBotResult("[1,2]", r));
}

TEST(ResultTable, AlignsColumnsByDisplayWidth) {
  std::vector<BotResult> rows(2);
  rows[0] = {"alpha", BotStatus::Ready, "bot_alpha", "registered", "阿尔法", "registered", "", 1.25, {}, {}};
  rows[1] = {"bravo", BotStatus::Failed, "bot_bravo", "", "", "", "gave up", 3, {}, {}};
  const auto lines = Lines(FormatTable(rows));
  ASSERT_EQ(lines.size(), 4u);
  const std::string &header = lines[0], &a = lines[2], &b = lines[3];
  // The "nickname outcome" column starts at the same display column in every row:
  // three CJK characters take six columns, like six ASCII letters.
  const auto col = header.find("nickname outcome");
  EXPECT_EQ(a.rfind("registered"), col + 3);  // 9 bytes of "阿尔法" fill 6 columns
  EXPECT_EQ(b.find("gave up"), col);
  EXPECT_NE(b.find("FAILED"), std::string::npos);
  EXPECT_NE(b.find("gave up"), std::string::npos);
}

TEST(ResultTable, ExtraColumnsComeFromTheJsonLine) {
  std::vector<BotResult> rows(2);
  ASSERT_TRUE(ParseBotResult(R"({"bot":"a","status":"ready","friends":3,"lobby":"joined","seconds":2})", rows[0]));
  ASSERT_TRUE(ParseBotResult(R"({"bot":"b","status":"ready","seconds":1})", rows[1]));
  const auto lines = Lines(FormatTable(rows, {{"friends", "friends"}, {"lobby", "lobby"}}));
  ASSERT_EQ(lines.size(), 4u);
  const std::string &header = lines[0], &a = lines[2], &b = lines[3];
  EXPECT_LT(header.find("friends"), header.find("lobby"));
  EXPECT_LT(header.find("lobby"), header.find("seconds"));
  EXPECT_EQ(a.find("3"), header.find("friends"));
  EXPECT_EQ(a.find("joined"), header.find("lobby"));
  EXPECT_EQ(b.find("-", header.find("friends")), header.find("friends"));  // missing key
}

TEST(DemoFleet, EightBotsSomeTryRefusedNamesFirst) {
  auto fleet = DemoFleet("老兵", "dumbass");
  ASSERT_EQ(fleet.size(), 8u);
  std::set<std::string> names, nicks;
  int tryTaken = 0, tryListed = 0;
  for (const auto& b : fleet) {
    names.insert(b.name);
    nicks.insert(b.nick);
    EXPECT_TRUE(account::NickFormMatches(b.nick)) << b.nick;
    for (const auto& t : b.nickTries) (t == "老兵" ? tryTaken : tryListed)++;
  }
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(nicks.size(), 8u);
  EXPECT_GE(tryTaken, 2);
  EXPECT_GE(tryListed, 2);
}

TEST(DemoFleet, ListedWordComesFromTheShippedList) {
  const auto file = std::filesystem::path(testing::TempDir()) / "words_pick.txt";
  std::ofstream(file) << "# comment\n\nbad word\nfool\n";
  EXPECT_EQ(PickListedWord(file.string()), "fool");  // "bad word王" fails the nickname rule
  std::filesystem::remove(file);
  EXPECT_EQ(PickListedWord("/nonexistent/words.txt"), "");
}

TEST(LobbyTable, RankingInPlainWordsAndEveryLineWithin120Columns) {
  const struct {
    const char* cell;
    const char* words;
  } cases[] = {
      {"9 on page 1, 我的排名 2", "page 1 lists 9 players, own rank 2"},
      {"20 on page 1, 我的排名 137", "page 1 lists 20 players, own rank 137"},
      {"9 on page 1, ", "9 on page 1, "},  // no place shown: left as it is
      {"gave up", "gave up"},
  };
  for (const auto& c : cases) EXPECT_EQ(RankingInWords(c.cell), c.words) << c.cell;

  // The longest cells the lobby bot writes, with a wide nickname's bot name.
  std::vector<BotResult> rows(2);
  ASSERT_TRUE(
      ParseBotResult(R"({"bot":"charlie","status":"ready","lobbySeconds":123.456,"social":{"friend":"already friends",)"
                     R"("chat":"refused, sent","reply":"replied","notice":"removed","unfriend":"removed peer",)"
                     R"("ranking":"20 on page 1, 我的排名 1234"}})",
                     rows[0]));
  ASSERT_TRUE(ParseBotResult(R"({"bot":"odd","status":"ready"})", rows[1]));
  const std::string table = FormatLobbyTable(rows);
  for (const std::string& line : Lines(table)) EXPECT_LE(DisplayWidth(line), 120u) << line;
  EXPECT_NE(table.find("page 1 lists 20 players, own rank 1234  123.46"), std::string::npos) << table;
  EXPECT_NE(table.find("odd      -"), std::string::npos) << table;  // sat the lobby out
}

TEST(Timeline, OneBarPerBotScaledToTheRun) {
  const std::vector<PhaseSpan> spans{
      {"keeper", "keeper", 0, 1}, {"alpha", "signing in", 1, 2}, {"alpha", "lobby", 2, 10}};
  const auto lines = Lines(FormatTimeline(spans, 10));
  ASSERT_EQ(lines.size(), 4u);  // title, axis, one bar per bot
  EXPECT_EQ(lines[2], "keeper  |##        |  keeper 0.00-1.00 s");
  EXPECT_EQ(lines[3], "alpha   | #========|  signing in 1.00-2.00 s, lobby 2.00-10.00 s");
}

// Time that moves only when the run pauses, a few seconds per pause.
class SteppedClock final : public PlayClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return m_now; }
  void Pause(std::chrono::milliseconds) override {
    m_now += std::chrono::seconds(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::chrono::steady_clock::time_point m_now{};
};

// A path of this process under the temp folder: every worktree's test runs
// share the folder, and a stand-in script rewritten by another run is "busy".
std::filesystem::path OwnTemp(const std::string& name) {
  return std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
}

// Stand-ins for the executables: services that only announce an address and
// a client that never reports.
// With clients that report, `ferrox run` (the forged-token try) logs the room
// server's refusal when `roomRefuses`.
std::filesystem::path FakeBinDir(const std::string& name, bool clientsReport = false, bool roomRefuses = true) {
  namespace fs = std::filesystem;
  const fs::path dir = OwnTemp(name);
  fs::create_directories(dir);
  auto script = [&](const char* exe, const std::string& body) {
    std::ofstream(dir / exe) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir / exe, fs::perms::owner_all);
  };
  script("ferrox-account-server", "echo 'listening on 127.0.0.1:9'; exec sleep 600");
  script("ferrox-words", "echo 'listening on 127.0.0.1:9'; exec sleep 600");
  script("ferrox-room-server", "echo 'listening on 127.0.0.1:9'; exec sleep 600");
  const std::string refusal =
      roomRefuses ? "echo 'Error--->refused by the room server (InvalidAuthentication): no such session' >"
                    " \"$dir/log/debugInfo.txt\"\n"
                  : "";
  if (clientsReport)  // every client reports ready at once, with its lobby steps
    script(
        "ferrox",
        "if [ \"$1\" = run ]; then\n"
        "  while [ $# -gt 0 ]; do case \"$1\" in --data-dir) dir=$2; shift;; esac; shift; done\n"
        "  mkdir -p \"$dir/log\"\n" +
            refusal +
            "  exit 0\n"
            "fi\n"
            "bot=''; nick=''\n"
            "while [ $# -gt 0 ]; do case \"$1\" in --bot) bot=$2; shift;; --nick) nick=$2; shift;; esac; shift; done\n"
            "echo \"{\\\"bot\\\":\\\"$bot\\\",\\\"status\\\":\\\"ready\\\",\\\"nick\\\":\\\"$nick\\\","
            "\\\"uid\\\":\\\"7\\\",\\\"path\\\":\\\"registered\\\",\\\"seconds\\\":0.5,"
            "\\\"social\\\":{\\\"friend\\\":\\\"agreed\\\",\\\"ranking\\\":\\\"9 on page 1, 我的排名 2\\\"}}\"");
  else
    script("ferrox", "exec sleep 600");
  return dir;
}

// `ferrox play` on the stepped clock against the stand-ins, in folders of
// its own that go when it does.
struct FakeRun {
  FakeRun(const std::string& name, bool clientsReport, bool roomRefuses = true)
      : bin(FakeBinDir(name + "_bin", clientsReport, roomRefuses)), var(OwnTemp(name + "_var")) {
    std::filesystem::remove_all(var);
    st.binDir = bin.string();
    st.varDir = var.string();
    st.wordList = (bin / "ferrox").string();  // any file will do
    st.progress = false;
    st.match = false;  // the stand-in client plays no match
  }
  ~FakeRun() {
    std::filesystem::remove_all(var);
    std::filesystem::remove_all(bin);
  }
  int Run() { return RunPlay(st, out, err, clock); }
  std::string Said() const { return out.str() + err.str(); }

  std::filesystem::path bin, var;
  PlaySettings st;
  SteppedClock clock;
  std::ostringstream out, err;
};

TEST(PlayRun, TheFleetTimeOutIsCountedOnTheInjectedClock) {
  FakeRun run("play_fake", false);
  run.st.clientTimeout = 60;
  // The keeper never reports: a minute of stepped time ends the run, not a minute of waiting.
  EXPECT_EQ(run.Run(), 1) << run.Said();
  EXPECT_NE(run.err.str().find("no report within 60 s"), std::string::npos) << run.err.str();
  EXPECT_NE(run.err.str().find("keeper"), std::string::npos) << run.err.str();
}

// The phases in order with clients that report at once: the progress line
// names its phase, both tables come, and the timeline is written.
TEST(PlayRun, PhasesReportTheirTablesAndTheTimeline) {
  FakeRun run("play_fake_ready", true);
  run.st.progress = true;
  EXPECT_EQ(run.Run(), 0) << run.Said();
  const std::string o = run.out.str();
  EXPECT_NE(o.find("signing in: 8/8 ready, 0 failed, 0 running"), std::string::npos) << o;
  EXPECT_NE(o.find("lobby: 8/8 ready, 0 failed, 0 running"), std::string::npos) << o;
  EXPECT_LT(o.find("signing in:\nbot"), o.find("in the lobby:\nbot")) << o;
  EXPECT_NE(o.find("page 1 lists 9 players, own rank 2"), std::string::npos) << o;
  std::ifstream timeline(run.var / "timeline.txt");
  const std::string text((std::istreambuf_iterator<char>(timeline)), {});
  for (const char* bot : {"keeper", "alpha", "hotel"}) EXPECT_NE(text.find(bot), std::string::npos) << text;
  EXPECT_NE(text.find("lobby "), std::string::npos) << text;
  EXPECT_NE(o.find("alpha with a forged session token: refused by the room server:\n  no such session"),
            std::string::npos)
      << o;
}

// A room server that lets a forged session token in fails the run.
TEST(PlayRun, AForgedTokenLetInFailsTheRun) {
  FakeRun run("play_fake_open", true, false);
  EXPECT_EQ(run.Run(), 1) << run.Said();
  EXPECT_NE(run.out.str().find("alpha with a forged session token: NOT refused"), std::string::npos) << run.out.str();
  EXPECT_NE(run.err.str().find("the room server let in a forged session token"), std::string::npos) << run.err.str();
}

}  // namespace
}  // namespace ferrox::bots
