// `--auth account`: an in-process room server that asks the real account
// server process whether each hello's session token belongs to its user id.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <chrono>
#include <thread>

#include "services/account/account_peer.h"
#include "services/account/server_process.h"
#include "services/account/temp_dir.h"
#include "services/room/room_auth.h"
#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

namespace acct = ferrox::account::testing;

// What the account server issued for one player. The hello carries `uid` as decimal text and
// `session` as its token, so a test can pair the uid of one player with the session of another.
struct Player {
  std::uint32_t uid = 0;
  std::string session;
};

// Runs a real account server as a child process beside the in-process room server. The room server
// is not started in SetUp: each test calls StartWithAuth itself, because the authenticator needs
// the account server's port and the limits that the test wants.
class AccountAuthTest : public RoomFixture {
 protected:
  void SetUp() override {
    RoomFixture::SetUp();
    account = std::make_unique<acct::ServerProcess>(dir.File("acc.db"), dir.File("server.log"));
    // A fatal failure here makes gtest skip the test body, so no test runs with a null `peer`.
    ASSERT_NE(account->Port(), 0) << "account server did not start: " << account->FirstLine();
    peer = std::make_unique<acct::AccountPeer>(account->Port());
  }

  // Builds the authenticator and hands it to the fixture before StartServer, which has to find
  // `auth` already set. The default time-out of 30000 ms lies above PumpLive's bound of 20000 ms,
  // so in tests that keep the default a stuck check shows up as a failed wait and not as a
  // time-out refusal.
  void StartWithAuth(int timeoutMs = 30000, std::size_t maxPending = 256) {
    roomserver::AccountAuthSettings a;
    a.port = account->Port();
    a.timeoutMs = timeoutMs;
    a.maxPending = maxPending;
    auto owned = std::make_unique<roomserver::AccountAuthenticator>(a);
    // Taken before the move, which leaves `owned` null. The tests need this pointer to read
    // pending().
    checker = owned.get();
    auth = std::move(owned);
    StartServer();
  }

  // The session comes from the login answer, unlike in Registered, which takes it from the
  // registration answer. The empty check reports a failed login here, before it can pass for a
  // refusal by the room server.
  Player SignedIn(const std::string& name) {
    Player p;
    p.uid = peer->NewPlayer(name, "");
    p.session = peer->Login(name, acct::kDigestA).szsession();
    EXPECT_FALSE(p.session.empty()) << name;
    return p;
  }

  /// Registered and not logged in: the registration's session.
  Player Registered(const std::string& name) {
    // Register fills both messages: the uid comes from the profile and the session from the
    // answer.
    Player p;
    acct::pv::S2CUpdatePlayerInfo profile;
    acct::pv::S2CRegisterAccount answer;
    EXPECT_EQ(peer->Register(name, acct::kDigestA, &profile, &answer), 1u) << name;
    p.uid = profile.uid();
    p.session = answer.szsession();
    return p;
  }

  // Starts the connection and returns without waiting for a verdict; the caller pumps until the
  // client is admitted or disconnected. It uses EXPECT because a function that returns a reference
  // cannot use the ASSERT macros.
  TestClient& Hello(const std::string& userId, const std::string& token,
                    const std::string& type = roomnet::kSessionAuthType) {
    TestClient& c = NewClient(userId, "", {.authType = type, .token = token, .parameters = {}});
    EXPECT_TRUE(c->Connect(Address(), "1.46"));
    return c;
  }

  /// Frames until `done` while the account server answers in real time; the
  /// bound (wall time) only ends a broken run. The server's clock follows the
  /// wall clock, or with `Clock::Held` stays where it is, so that no time-out
  /// (a check's, a hello's) can pass however slowly a loaded machine runs.
  enum class Clock { Runs, Held };
  // Returns whether `done` came true. It is asked before the first step, so a condition that
  // already holds costs no frame, and once more when the bound has passed.
  bool PumpLive(const std::function<bool()>& done, Clock clock = Clock::Runs, int boundMs = 20000) {
    const auto start = std::chrono::steady_clock::now();
    // Time is counted from where the fixture's clock stood at the call. With `now` at 5000, 120 ms
    // into a running pump it is 5120. Wall time that passes between calls or in a held pump is
    // therefore never added, and a later running pump carries on from the held value.
    const std::int64_t base = now;
    for (;;) {
      if (done()) return true;
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (ms > boundMs) return done();
      if (clock == Clock::Runs) now = base + ms;
      server->Service(now, 1);
      for (auto& c : clients) c->client->Service(now);
    }
  }

  bool Admitted(TestClient& c) { return c->clientState() == ClientState::ConnectedToMaster; }

  // Declared before the process and the peer so that it is destroyed after them: the database and
  // log files lie in here while the account server runs.
  acct::TempDir dir;
  std::unique_ptr<acct::ServerProcess> account;
  std::unique_ptr<acct::AccountPeer> peer;
  roomserver::AccountAuthenticator* checker = nullptr;  ///< owned by the server
};

// Sends one hello per case to the same room server. The clients stay in the fixture between cases,
// so the counts at the end cover the whole table.
TEST_F(AccountAuthTest, OnlyTheSessionOfTheNamedUserIsAdmitted) {
  StartWithAuth();
  const Player a = SignedIn("soldier1"), b = SignedIn("soldier2");
  struct Case {
    const char* what;
    std::string userId, token, type;
    bool admitted;
    // Read for refused cases only; the admitted case leaves it empty.
    const char* refusalPart;
  };
  // The cases fall into three groups by refusal text: the account server does not know the pair,
  // the hello has no usable session token, or the user id is not an account id. The last group
  // includes a number in another spelling: "07" has the value of "7" but is a different user id
  // string.
  const Case cases[] = {
      {"own token", std::to_string(a.uid), a.session, roomnet::kSessionAuthType, true, ""},
      {"another user's token", std::to_string(a.uid), b.session, roomnet::kSessionAuthType, false,
       "does not know this session token"},
      {"no token", std::to_string(a.uid), "", roomnet::kSessionAuthType, false, "no session token"},
      {"no auth type", std::to_string(a.uid), a.session, "", false, "no session token"},
      {"made-up token", std::to_string(b.uid), std::string(64, 'f'), roomnet::kSessionAuthType, false,
       "does not know this session token"},
      {"not an account id", "tester-7", a.session, roomnet::kSessionAuthType, false, "is not an account id"},
      {"uid with a leading zero", "0" + std::to_string(a.uid), a.session, roomnet::kSessionAuthType, false,
       "is not an account id"},
  };
  for (const Case& c : cases) {
    TestClient& t = Hello(c.userId, c.token, c.type);
    // Waits for either outcome, so a wrong verdict fails at once in the check below and does not
    // use up the 20 seconds.
    ASSERT_TRUE(PumpLive([&] { return Admitted(t) || t.rec.Has("Disconnected"); })) << c.what;
    EXPECT_EQ(Admitted(t), c.admitted) << c.what;
    if (c.admitted) {
      EXPECT_EQ(t->userId(), c.userId) << c.what;
      continue;
    }
    EXPECT_TRUE(t.rec.Has("CustomAuthenticationFailed")) << c.what;
    EXPECT_EQ(t->disconnectCause(), DisconnectCause::InvalidAuthentication) << c.what;
    EXPECT_NE(t.rec.lastMessage.find(c.refusalPart), std::string::npos) << c.what << ": " << t.rec.lastMessage;
  }
  // Of the seven clients only the first was admitted, and it is still connected; the refused ones
  // must not count.
  EXPECT_EQ(server->connectedPlayers(), 1);
  EXPECT_EQ(checker->pending(), 0u);
  // This session was sent in admitted and refused hellos alike, so neither path may write the
  // token to the server log.
  for (const std::string& line : serverLog) EXPECT_EQ(line.find(a.session), std::string::npos) << line;
}

// The session handed out by registration must be enough on its own, with no login in between.
TEST_F(AccountAuthTest, APlayerWhoHasOnlyRegisteredIsAdmitted) {
  StartWithAuth();
  const Player a = Registered("soldier1"), b = Registered("soldier2");
  // Guards the table below: an empty token would be refused for being absent, which says nothing
  // about sessions from a registration.
  ASSERT_FALSE(a.session.empty());
  struct Case {
    const char* what;
    std::uint32_t uid;
    std::string token;
    bool admitted;
  };
  const Case cases[] = {
      {"own token", a.uid, a.session, true},
      {"another player's token", a.uid, b.session, false},
      {"a made-up token", b.uid, std::string(64, 'f'), false},
  };
  for (const Case& c : cases) {
    TestClient& t = Hello(std::to_string(c.uid), c.token);
    ASSERT_TRUE(PumpLive([&] { return Admitted(t) || t.rec.Has("Disconnected"); })) << c.what;
    EXPECT_EQ(Admitted(t), c.admitted) << c.what;
    if (!c.admitted) { EXPECT_EQ(t->disconnectCause(), DisconnectCause::InvalidAuthentication) << c.what; }
  }
  EXPECT_EQ(server->connectedPlayers(), 1);
}

// Port and session are fetched while the account server still runs. The token is thus a real one,
// and the refusal can only come from the server being gone.
TEST_F(AccountAuthTest, AnAccountServerThatIsDownRefusesWithItsOwnMessage) {
  StartWithAuth();
  const Player a = SignedIn("soldier1");
  account->Stop();
  TestClient& t = Hello(std::to_string(a.uid), a.session);
  ASSERT_TRUE(PumpLive([&] { return t.rec.Has("Disconnected"); }));
  EXPECT_TRUE(t.rec.Has("CustomAuthenticationFailed"));
  EXPECT_NE(t.rec.lastMessage.find("cannot be reached"), std::string::npos) << t.rec.lastMessage;
  EXPECT_EQ(server->connectedPlayers(), 0);
}

// Shows that a hanging check holds up its own client and nobody else. The order matters: `first`
// is admitted and in a room before the account server is paused, since its own check needs an
// answer.
TEST_F(AccountAuthTest, ASlowAccountServerRefusesAfterTheBoundWhileOthersPlay) {
  StartWithAuth(300);
  const Player a = SignedIn("soldier1"), b = SignedIn("soldier2");
  TestClient& first = Hello(std::to_string(a.uid), a.session);
  ASSERT_TRUE(PumpLive([&] { return Admitted(first); }));
  ASSERT_TRUE(first->JoinOrCreateRoom("r", {}));
  ASSERT_TRUE(PumpLive([&] { return first->inRoom(); }));

  // A stopped process still completes the TCP handshake but never answers.
  ASSERT_TRUE(account->Pause());
  // The player already in leaves and comes back while the check hangs: on a
  // held clock, as the bound must not pass before that is done.
  TestClient& late = Hello(std::to_string(b.uid), b.session);
  // The check must be under way before `first` moves. With the clock held its 300 ms cannot run
  // out, however long the next steps take.
  ASSERT_TRUE(PumpLive([&] { return checker->pending() == 1; }, Clock::Held));
  ASSERT_TRUE(first->LeaveRoom());
  // Leaving the room and joining another both need the room server to keep serving. The pending
  // count of 1 after each step proves that the check was still open meanwhile.
  ASSERT_TRUE(PumpLive([&] { return !first->inRoom() && Admitted(first); }, Clock::Held));
  EXPECT_EQ(checker->pending(), 1u);
  ASSERT_TRUE(first->JoinOrCreateRoom("r2", {}));
  ASSERT_TRUE(PumpLive([&] { return first->inRoom(); }, Clock::Held));
  EXPECT_EQ(checker->pending(), 1u);

  // The clock runs again from the held value, so the rest of the 300 ms passes now. The account
  // server is resumed only after the refusal, so no late answer can decide this hello.
  ASSERT_TRUE(PumpLive([&] { return late.rec.Has("Disconnected"); }));
  account->Resume();
  EXPECT_TRUE(late.rec.Has("CustomAuthenticationFailed"));
  EXPECT_NE(late.rec.lastMessage.find("did not answer within 300 ms"), std::string::npos) << late.rec.lastMessage;
  EXPECT_EQ(checker->pending(), 0u);
  EXPECT_EQ(server->connectedPlayers(), 1);
}

// With room for two checks, the third hello is turned away as if the server were full, not as a
// failed authentication. The paused account server keeps the first two checks open for as long as
// the test needs.
TEST_F(AccountAuthTest, ChecksInFlightAreCappedAndDroppedWithTheirPeer) {
  StartWithAuth(30000, 2);
  const Player a = SignedIn("soldier1");
  ASSERT_TRUE(account->Pause());
  // Held clock: the peers waiting for their checks outlast no hello time-out.
  TestClient& one = Hello(std::to_string(a.uid), a.session);
  TestClient& two = Hello(std::to_string(a.uid), a.session);
  // Both places must be taken before the third hello goes out, or it might get one of them.
  ASSERT_TRUE(PumpLive([&] { return checker->pending() == 2; }, Clock::Held));
  TestClient& three = Hello(std::to_string(a.uid), a.session);
  ASSERT_TRUE(PumpLive([&] { return three.rec.Has("Disconnected"); }, Clock::Held));
  EXPECT_EQ(three->disconnectCause(), DisconnectCause::MaxCcuReached);
  EXPECT_TRUE(three.rec.Has("MaxUsersReached"));

  // A peer that goes while its check is pending frees its place at once.
  one->Disconnect();
  // The count falls from 2 to 1 while the account server is still paused, so it is the disconnect
  // and not an answer that ended the check.
  ASSERT_TRUE(PumpLive([&] { return checker->pending() == 1; }, Clock::Held));
  account->Resume();
  ASSERT_TRUE(PumpLive([&] { return Admitted(two); }));
  // Only `two` is left: `one` went by itself and `three` was refused.
  EXPECT_EQ(server->connectedPlayers(), 1);
  EXPECT_EQ(checker->pending(), 0u);
}

/// Lines of a log file that contain `text`.
int LinesWith(const std::string& path, const std::string& text) {
  // Opened afresh on each call, so a polling caller sees what the other process has written since.
  // A file that cannot be opened counts as 0 lines.
  std::ifstream in(path);
  int n = 0;
  // The comparison adds 1 per matching line, even if the text occurs in it twice.
  for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  return n;
}

TEST_F(AccountAuthTest, ConnectionsOpenedAheadThatTheAccountServerClosedAreNotUsed) {
  // This account server closes, within 100 ms, a connection that sends nothing:
  // the spares the last check left behind are dead by the next hello.
  account = std::make_unique<acct::ServerProcess>(dir.File("idle.db"), dir.File("idle.log"),
                                                  std::vector<std::string>{"--idle-timeout-ms", "100"});
  ASSERT_NE(account->Port(), 0) << account->FirstLine();
  // The peer from SetUp was made for the process just replaced, so it is replaced too.
  // StartWithAuth has to follow, as it reads the port from `account`.
  peer = std::make_unique<acct::AccountPeer>(account->Port());
  StartWithAuth();
  const Player a = SignedIn("soldier1");
  const std::string idleClose = "nothing complete within the idle limit";
  // From the second round on, a hello starts after the spares of the round before were seen
  // closed, so using one of them would show up as a refusal.
  for (int round = 1; round <= 3; ++round) {
    TestClient& t = Hello(std::to_string(a.uid), a.session);
    ASSERT_TRUE(PumpLive([&] { return Admitted(t) || t.rec.Has("Disconnected"); })) << round;
    EXPECT_TRUE(Admitted(t)) << "round " << round << ": " << t.rec.lastMessage;
    // The server's clock holds: the spares are closed by the account server, not for their age here.
    const int closed = int(round * roomserver::AccountAuthSettings{}.spares);
    ASSERT_TRUE(PumpLive([&] { return LinesWith(dir.File("idle.log"), idleClose) >= closed; }, Clock::Held));
  }
  EXPECT_EQ(server->connectedPlayers(), 3);
  EXPECT_EQ(checker->pending(), 0u);
}

/// ferrox-room-server as a child process; its first line names its port.
struct RoomServerProcess {
  // Above 0 only while there is a child to reap; Wait sets it back to -1.
  pid_t pid = -1;
  FILE* out = nullptr;
  // Starts the program with its stdout and stderr both going into one pipe, which the parent reads
  // through `out`. If no pipe can be made, nothing is started and ReadLine returns an empty
  // string.
  explicit RoomServerProcess(std::vector<std::string> args) {
    const std::string bin = acct::BinDir() + "/ferrox-room-server";
    args.insert(args.begin(), bin);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    // In the child a failed exec must leave through _exit, or a second copy of the test program
    // would run on.
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      // execv takes its arguments as pointers ended by a null one; these point into `args`, which
      // lives until the exec.
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its copy of the write end, as otherwise reading would never reach end
    // of file after the child exits.
    out = ::fdopen(fds[0], "r");
  }
  // Blocks until a line, end of file or an error. The newline is kept, so a blank line is "\n" and
  // an empty string means that there is no more to read. A line above 1023 characters comes in
  // pieces.
  std::string ReadLine() {
    char buf[1024];
    return out && std::fgets(buf, sizeof buf, out) ? buf : "";
  }
  // Blocks until the child ends and returns its exit code, or -1 if a signal ended it. Clearing
  // `pid` keeps the destructor from signalling a process id that the system may have given to
  // another process.
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~RoomServerProcess() {
    // A child nobody waited for is killed and then reaped, so a failed assertion leaves neither a
    // running server nor a zombie.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      Wait();
    }
    if (out) std::fclose(out);
  }
};

TEST_F(AccountAuthTest, TheServerProcessWithAccountAuthAdmitsOnlyVouchedPlayers) {
  const Player a = SignedIn("soldier1");
  // Port 0 lets the system choose a free port; the first output line tells which.
  RoomServerProcess room(
      {"--listen", "127.0.0.1:0", "--auth", "account", "--account", "127.0.0.1:" + std::to_string(account->Port())});
  const std::string line = room.ReadLine();
  const auto colon = line.rfind(':');
  ASSERT_EQ(line.rfind("listening on ", 0), 0u) << line;
  const std::string address = "127.0.0.1:" + std::to_string(std::atoi(line.c_str() + colon + 1));

  // Connects one client to the child process and services it until it is admitted, disconnected or
  // 20 seconds have passed; the caller checks which. The server runs by itself here, so the client
  // is driven by real time and not by the fixture's `now`.
  auto run = [&](const std::string& token) {
    auto c = std::make_unique<TestClient>();
    RoomClientSettings s;
    s.userId = std::to_string(a.uid);
    s.auth = {.authType = roomnet::kSessionAuthType, .token = token, .parameters = {}};
    c->client = std::make_unique<RoomClient>(c->rec, s);
    EXPECT_TRUE(c->client->Connect(address, "1.46"));
    const auto start = std::chrono::steady_clock::now();
    while (c->client->clientState() != ClientState::ConnectedToMaster && !c->rec.Has("Disconnected") &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      c->client->Service(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return c;
  };
  auto good = run(a.session);
  EXPECT_EQ(good->client->clientState(), ClientState::ConnectedToMaster);
  std::string forged = a.session;
  // Changes one character and keeps the length. Picking 'b' when the first is already 'a' makes
  // sure that the token really differs.
  forged[0] = forged[0] == 'a' ? 'b' : 'a';
  auto bad = run(forged);
  EXPECT_TRUE(bad->rec.Has("CustomAuthenticationFailed"));
  EXPECT_NE(bad->rec.lastMessage.find("does not know this session token"), std::string::npos) << bad->rec.lastMessage;
}

// The cases are account mode without an address, an address that does not parse, an address
// without account mode, and an unknown mode. Each must end the program before it announces a port.
TEST(RoomServerAuthOptions, MismatchedAuthOptionsExitWithAnError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--auth", "account"},
      {"--auth", "account", "--account", "nonsense"},
      {"--account", "127.0.0.1:1"},
      {"--auth", "password"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> all = {"--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    RoomServerProcess p(all);
    std::string text, line;
    while (!(line = p.ReadLine()).empty()) text += line;
    // The output was read to its end first: a child blocked on a full pipe would never exit, and
    // this wait would hang.
    EXPECT_NE(p.Wait(), 0) << args[0] << " " << args[1];
    EXPECT_EQ(text.find("listening on"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace roomtest
