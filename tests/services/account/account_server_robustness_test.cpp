// Bad input, idle peers, many connections, shutdown and a crash in the middle
// of a stream of match results, against the real server process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/account/account_peer.h"
#include "services/account/server_process.h"
#include "services/account/temp_dir.h"

namespace ferrox::account::testing {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

class Robustness : public ::testing::Test {
 protected:
  void Start() {
    server = std::make_unique<ServerProcess>(dir.File("acc.db"), dir.File("server.log"),
                                             std::vector<std::string>{"--idle-timeout-ms", "400"});
    ASSERT_NE(server->Port(), 0) << server->FirstLine();
    peer = std::make_unique<AccountPeer>(server->Port());
  }
  void SetUp() override { Start(); }

  // The server still serves and the account is intact.
  void ExpectServingAndIntact(std::uint32_t uid) {
    EXPECT_TRUE(server->Running());
    EXPECT_EQ(peer->Version().mainversion(), 1u);
    pv::S2CUpdatePlayerInfo profile;
    ASSERT_EQ(peer->Login("soldier1", kDigestA, &profile).bsuccess(), 1u);
    EXPECT_EQ(profile.uid(), uid);
    EXPECT_EQ(profile.nick(), "Gunner");
    EXPECT_EQ(profile.killplayercount(), 3u);
    EXPECT_EQ(profile.totalgamecount(), 1u);
  }

  TempDir dir;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<AccountPeer> peer;
};

TEST_F(Robustness, BadInputIsClosedAndChangesNothing) {
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  peer->Result(uid, true, 3);
  std::string long_chat = FrameMessage(0x0F09, pv::C2SFRXFriendChatInfo());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"len 0", Bytes({0x00, 0x00, 0x06, 0xFF})},
      {"len 3", Bytes({0x03, 0x00, 0x06, 0xFF})},
      {"len 9000", Bytes({0x28, 0x23, 0x06, 0xFF}) + std::string(100, 'x')},
      {"len 65535", Bytes({0xFF, 0xFF, 0x00, 0x0F})},
      {"unknown id", Bytes({0x04, 0x00, 0x34, 0x12})},
      {"server-only id", Bytes({0x04, 0x00, 0x00, 0x00})},
      {"undecodable login", Bytes({0x08, 0x00, 0x01, 0xFF, 0x0A, 0x7F, 0x41, 0x41})},
      {"undecodable result", Bytes({0x06, 0x00, 0x00, 0x0F, 0xFF, 0xFF})},
      {"result with a truncated varint", Bytes({0x05, 0x00, 0x00, 0x0F, 0x08})},
      {"header only, body promised", Bytes({0x10, 0x00, 0x00, 0x0F})},
      {"short header", Bytes({0x08})},
  };
  for (const Case& c : cases) {
    WireExchange ex = peer->Client().SendRaw(c.bytes);
    EXPECT_TRUE(ex.connected) << c.what;
    EXPECT_TRUE(ex.packets.empty()) << c.what;
    EXPECT_TRUE(ex.closed_by_server) << c.what << ": " << ex.error;
  }
  ExpectServingAndIntact(uid);
}

// A peer that sends more than its one packet still gets the answer to the
// first, and an orderly close rather than a reset that could destroy it.
TEST_F(Robustness, ExtraBytesAfterThePacketAreDrainedNotReset) {
  const std::string version = FrameMessage(0xFF06, pv::C2SGameVersion());
  for (std::size_t extra : {std::size_t{100}, std::size_t{20000}}) {
    WireExchange ex = peer->Client().SendRaw(version + version + std::string(extra, 'x'));
    ASSERT_EQ(ex.packets.size(), 1u) << extra << " " << ex.error;
    EXPECT_EQ(ex.packets[0].msgid, 0xFF06);
    EXPECT_TRUE(ex.closed_by_server) << extra;
    EXPECT_TRUE(ex.error.empty()) << extra << ": " << ex.error;
  }
  EXPECT_EQ(peer->Version().mainversion(), 1u);
}

TEST_F(Robustness, IdleConnectionIsClosedWithoutStallingOthers) {
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  peer->Result(uid, true, 3);
  std::string error;
  int idle = peer->Client().Connect(&error);
  ASSERT_GE(idle, 0) << error;
  int partial = peer->Client().Connect(&error);
  ASSERT_GE(partial, 0) << error;
  ASSERT_EQ(::send(partial, "\x08\x00\x06", 3, MSG_NOSIGNAL), 3);
  ExpectServingAndIntact(uid);  // served meanwhile
  // Both are closed by the server once the idle limit passes.
  for (int fd : {idle, partial}) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
}

TEST_F(Robustness, ThousandConnectionsAtOnce) {
  constexpr int kConnections = 1000;
  std::vector<int> fds;
  std::string error;
  for (int i = 0; i < kConnections; ++i) {
    int fd = peer->Client().Connect(&error);
    ASSERT_GE(fd, 0) << i << ": " << error;
    fds.push_back(fd);
  }
  // All open at once; now every one asks for the version and must be answered.
  const std::string req = FrameMessage(0xFF06, pv::C2SGameVersion());
  for (int fd : fds) ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  int answered = 0;
  for (int fd : fds) {
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_WAITALL);
    if (n >= 4 && static_cast<unsigned char>(buf[2]) == 0x06 && static_cast<unsigned char>(buf[3]) == 0xFF) ++answered;
    ::close(fd);
  }
  EXPECT_EQ(answered, kConnections);
}

TEST_F(Robustness, SigtermShutsDownCleanlyAndKeepsData) {
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  peer->Result(uid, true, 3);
  int status = server->Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Start();
  ExpectServingAndIntact(uid);
  EXPECT_EQ(peer->Place(uid), 1u);  // ranking rebuilt at start
}

TEST_F(Robustness, KillNineDuringResultsLosesNothingThatWasAnswered) {
  constexpr int kPlayers = 8;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < kPlayers; ++i)
    ids.push_back(peer->NewPlayer("player" + std::to_string(100 + i), "Nick" + std::to_string(i)));
  std::atomic<bool> stop{false};
  std::vector<int> answered(kPlayers, 0), sent(kPlayers, 0);
  std::vector<std::thread> senders;
  for (int i = 0; i < kPlayers; ++i) {
    senders.emplace_back([&, i] {
      AccountPeer p(server->Port(), std::chrono::seconds(2));
      pv::C2SGameResultInfo req;
      req.set_userid(ids[i]);
      req.set_win(1);
      req.set_killcount(1);
      const std::string bytes = FrameMessage(0x0F00, req);
      while (!stop) {
        ++sent[i];
        WireExchange ex = p.Client().SendRaw(bytes);
        if (ex.packets.size() == 1 && ex.packets[0].msgid == 0x0F00)
          ++answered[i];
        else if (!ex.connected)
          break;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  server->Stop(SIGKILL);
  stop = true;
  for (auto& t : senders) t.join();
  Start();
  int total = 0;
  for (int i = 0; i < kPlayers; ++i) {
    pv::C2SGameResultInfo none;
    pv::S2CUpdatePlayerInfo profile;
    ASSERT_EQ(peer->Login("player" + std::to_string(100 + i), kDigestA, &profile).bsuccess(), 1u);
    EXPECT_GE(profile.totalgamecount(), static_cast<std::uint32_t>(answered[i])) << i;
    EXPECT_LE(profile.totalgamecount(), static_cast<std::uint32_t>(sent[i])) << i;
    EXPECT_EQ(profile.killplayercount(), profile.totalgamecount());  // each result whole, never half
    total += answered[i];
  }
  EXPECT_GT(total, 0) << "the stream never got going";
}

// A second server on a port the first holds must not join it (the listeners
// share their port among their own threads only): it says why and exits 1.
TEST_F(Robustness, ASecondServerOnAHeldPortRefusesToStart) {
  const std::string cmd = "timeout 20 " + BinDir() +
                          "/ferrox-account-server --listen 127.0.0.1:" + std::to_string(server->Port()) + " --db " +
                          dir.File("second.db") + " --log-file " + dir.File("second.log") + " 2>&1";
  FILE* out = ::popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_EQ(text.find("listening on"), std::string::npos) << text;
  EXPECT_NE(
      text.find("cannot listen on 127.0.0.1:" + std::to_string(server->Port()) + ": the address is already in use"),
      std::string::npos)
      << text;
  // The first one serves on, and alone.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(peer->Version().mainversion(), 1u);
}

TEST_F(Robustness, OutOfDescriptorsBacksOffAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime probes memory through pipes of its own; in a process
  // out of descriptors those probes fail and it reports errors that are not there.
  GTEST_SKIP() << "not meaningful under the sanitizers";
#endif
  server->Stop();
  server = std::make_unique<ServerProcess>(dir.File("acc.db"), dir.File("server.log"),
                                           std::vector<std::string>{"--idle-timeout-ms", "400"}, 48);
  ASSERT_NE(server->Port(), 0) << server->FirstLine();
  peer = std::make_unique<AccountPeer>(server->Port());
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  peer->Result(uid, true, 3);
  // More silent peers than the server has descriptors: accepting fails until
  // the idle limit frees some.
  std::vector<int> silent;
  std::string error;
  for (int i = 0; i < 80; ++i) {
    int fd = peer->Client().Connect(&error);
    ASSERT_GE(fd, 0) << error;
    silent.push_back(fd);
  }
  // A real request queued behind them is still answered once they are cut off.
  AccountPeer patient(server->Port(), std::chrono::seconds(30));
  EXPECT_EQ(patient.Version().mainversion(), 1u);
  for (int fd : silent) ::close(fd);
  ExpectServingAndIntact(uid);
  std::ifstream in(dir.File("server.log"));
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("out of file descriptors"), std::string::npos);
}

}  // namespace
}  // namespace ferrox::account::testing
