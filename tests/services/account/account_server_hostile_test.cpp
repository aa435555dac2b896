// Hostile clients against the real server process on loopback: each attack is
// repeated, bounded in count and time, and ends with a good client served at
// once. The attacker speaks from other loopback addresses (127.0.0.2 and up)
// than the good client (127.0.0.1). Each test prints its figure.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/account/account_peer.h"
#include "services/account/server_process.h"
#include "services/account/temp_dir.h"

namespace ferrox::account::testing {
namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

// A connection to the server from `source` (a loopback address); -1 on failure.
int ConnectFrom(const std::string& source, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the server closes or `timeout` passes; the bytes, and whether it closed.
std::pair<std::string, bool> ReadAll(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return {got, false};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {got, true};
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// How many of `fds` the server has closed, waiting at most `timeout` for them all.
int ClosedByServer(const std::vector<int>& fds, std::chrono::milliseconds timeout) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const auto deadline = Steady::now() + timeout;
  int closed = 0;
  std::vector<bool> seen(fds.size(), false);
  while (Steady::now() < deadline && closed < static_cast<int>(fds.size())) {
    if (::poll(p.data(), p.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (seen[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char c;
      if (::recv(fds[i], &c, 1, MSG_DONTWAIT) <= 0) {
        seen[i] = true;
        p[i].fd = -1;  // poll skips it from now on
        ++closed;
      }
    }
  }
  return closed;
}

std::string LoginBytes(const std::string& name, const std::string& digest) {
  pv::C2SAccountLogin req;
  req.set_szaccounts(name);
  req.set_szpassword(digest);
  return FrameMessage(0xFF01, req);
}

// The login code in a reply, or 0 when there is none.
std::uint32_t LoginCode(const std::string& reply) {
  if (reply.size() < 4 || static_cast<unsigned char>(reply[2]) != 0x01 || static_cast<unsigned char>(reply[3]) != 0xFF)
    return 0;
  const std::size_t len = static_cast<unsigned char>(reply[0]) | static_cast<unsigned char>(reply[1]) << 8;
  WirePacket p{0xFF01, reply.substr(4, len - 4)};
  pv::S2CAccountLogin r;
  return DecodePacket(p, &r) ? r.bsuccess() : 0;
}

// A good client under attack is answered well inside this; before the limits
// it waited 10 s to a minute. The real figures are printed as [figure] lines:
// a tighter bound here would only measure how loaded the machine is.
constexpr double kPromptSeconds = 5.0;

class Hostile : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}, rlim_t fd_limit = 0) {
    server.reset();
    server = std::make_unique<ServerProcess>(dir.File("acc.db"), dir.File("server.log"), std::move(extra), fd_limit);
    ASSERT_NE(server->Port(), 0) << server->FirstLine();
    peer = std::make_unique<AccountPeer>(server->Port(), std::chrono::seconds(60));
  }
  std::string Log() const {
    std::ifstream in(dir.File("server.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The good client: a real login from 127.0.0.1, answered; returns its seconds.
  double GoodLogin() {
    const auto t0 = Steady::now();
    const std::uint32_t code = peer->Login("soldier1", kDigestA).bsuccess();
    EXPECT_EQ(code, 1u);
    const double s = Seconds(t0);
    std::printf("[figure] good login: code %u in %.3f s\n", code, s);
    return s;
  }

  TempDir dir;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<AccountPeer> peer;
};

// 3,000 bogus logins (names that do not exist, each costing a hash all the
// same) from one address, sent as fast as connections open: over
// the per-address rate or with the hashing queue full they are refused at
// once with the login failure code, so a real login is not queued behind them.
TEST_F(Hostile, SignInFloodIsRefusedAtOnceAndARealLoginGoesThrough) {
  Start({"--hash-queue", "8"});  // a short queue: the real login waits behind a few hashes at most
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  constexpr int kFlood = 3000;
  std::vector<int> fds;
  const auto t0 = Steady::now();
  for (int i = 0; i < kFlood; ++i) {
    int fd = ConnectFrom("127.0.0.2", server->Port());
    ASSERT_GE(fd, 0) << i;
    const std::string bogus = LoginBytes("nobody" + std::to_string(10000 + i), kDigestB);
    ASSERT_EQ(::send(fd, bogus.data(), bogus.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bogus.size()));
    fds.push_back(fd);
  }
  const double flood_s = Seconds(t0);
  const double login_s = GoodLogin();
  int refused = 0, answered = 0;
  for (int fd : fds) {
    auto [reply, closed] = ReadAll(fd, std::chrono::seconds(5));
    const std::uint32_t code = LoginCode(reply);
    answered += code != 0;
    refused += code == 2;
    ::close(fd);
  }
  std::printf("[figure] %d bogus logins sent in %.2f s; real login then took %.3f s; %d answered, %d refused\n", kFlood,
              flood_s, login_s, answered, refused);
  EXPECT_LT(login_s, kPromptSeconds);
  EXPECT_EQ(refused, answered);  // every bogus login that was answered failed
  EXPECT_GT(refused, kFlood / 2);
  EXPECT_NE(Log().find("refused at once: too many sign-ins from this address"), std::string::npos);
}

// Ten wrong passwords from one address lock the account for that address
// only: its owner, elsewhere, signs in at once.
TEST_F(Hostile, WrongPasswordsLockOutOnlyTheAddressTheyCameFrom) {
  Start();
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  const std::string wrong = LoginBytes("soldier1", kDigestB);
  for (int i = 0; i < 10; ++i) {
    int fd = ConnectFrom("127.0.0.2", server->Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, wrong.data(), wrong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wrong.size()));
    EXPECT_EQ(LoginCode(ReadAll(fd, std::chrono::seconds(10)).first), 2u) << i;
    ::close(fd);
  }
  // The attacker's address is locked, even with the right password.
  const std::string right = LoginBytes("soldier1", kDigestA);
  int fd = ConnectFrom("127.0.0.2", server->Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, right.data(), right.size(), MSG_NOSIGNAL), static_cast<ssize_t>(right.size()));
  EXPECT_EQ(LoginCode(ReadAll(fd, std::chrono::seconds(10)).first), 2u);
  ::close(fd);
  const double login_s = GoodLogin();
  std::printf("[figure] after 10 wrong passwords from 127.0.0.2 the owner on 127.0.0.1 signed in in %.3f s\n", login_s);
  EXPECT_LT(login_s, kPromptSeconds);
}

// Idle connections from one address, then from several: past the caps the
// idlest are closed, and a good client is served at once.
TEST_F(Hostile, IdleFloodClosesTheIdlestAndServesAGoodClient) {
  Start({"--max-connections-per-address", "50", "--max-connections", "120"});
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  std::vector<int> one, many;
  for (int i = 0; i < 200; ++i) {
    int fd = ConnectFrom("127.0.0.2", server->Port());
    ASSERT_GE(fd, 0) << i;
    one.push_back(fd);
  }
  for (int a = 3; a <= 6; ++a)
    for (int i = 0; i < 40; ++i) {
      int fd = ConnectFrom("127.0.0." + std::to_string(a), server->Port());
      ASSERT_GE(fd, 0);
      many.push_back(fd);
    }
  const double login_s = GoodLogin();
  const int closed_one = ClosedByServer(one, std::chrono::milliseconds(500));
  const int closed_many = ClosedByServer(many, std::chrono::milliseconds(500));
  for (int fd : one) ::close(fd);
  for (int fd : many) ::close(fd);
  std::printf(
      "[figure] 200 idle from one address: %d closed by the server; 160 idle from four more: %d closed; good "
      "login %.3f s\n",
      closed_one, closed_many, login_s);
  EXPECT_LT(login_s, kPromptSeconds);
  EXPECT_GE(closed_one, 150);  // at most 50 stay
  EXPECT_GE(closed_one + closed_many, 360 - 120);
  EXPECT_NE(Log().find("closed: the idlest connection"), std::string::npos);
}

// Descriptor exhaustion: more idle connections than the server has
// descriptors, from several addresses, each under its own cap. The total cap
// sits below the limit, so the idlest go and a good client is served at once.
TEST_F(Hostile, IdleFloodPastTheDescriptorLimitServesAGoodClient) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  Start({}, 400);
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  std::vector<int> idle;
  for (int a = 2; a <= 5; ++a)
    for (int i = 0; i < 150; ++i) {
      int fd = ConnectFrom("127.0.0." + std::to_string(a), server->Port());
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
    }
  const double login_s = GoodLogin();
  for (int fd : idle) ::close(fd);
  std::printf("[figure] 600 idle connections against 400 descriptors: good login %.3f s\n", login_s);
  EXPECT_LT(login_s, kPromptSeconds);
  EXPECT_EQ(Log().find("out of file descriptors"), std::string::npos);
}

// Out of descriptors with no room for a cap: the back-off line is written
// every few seconds, not every 50 ms per listener.
TEST_F(Hostile, BackingOffIsLoggedSparingly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  Start({"--idle-timeout-ms", "1500"}, 48);
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  std::vector<int> silent;
  for (int i = 0; i < 80; ++i) {
    int fd = ConnectFrom("127.0.0.2", server->Port());
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // starved meanwhile
  for (int fd : silent) ::close(fd);
  const double login_s = GoodLogin();
  std::string log = Log();
  int lines = 0;
  for (std::size_t at = log.find("backing off"); at != std::string::npos; at = log.find("backing off", at + 1)) ++lines;
  std::printf("[figure] out of descriptors for about 1 s: %d back-off lines; login %.3f s\n", lines, login_s);
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2);
}

// A result for an account that does not exist, or for uid 0, is not answered
// as stored: the connection closes without an answer and the log says why.
TEST_F(Hostile, ResultForAnUnknownAccountIsNotAnsweredAsStored) {
  Start();
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  for (std::uint32_t bad : {424242u, 0u}) {
    pv::C2SGameResultInfo req;
    req.set_userid(bad);
    req.set_win(1);
    req.set_killcount(3);
    WireExchange ex = peer->Client().Send(0x0F00, req);
    EXPECT_TRUE(ex.packets.empty()) << bad;
    EXPECT_TRUE(ex.closed_by_server) << bad;
  }
  const std::string log = Log();
  EXPECT_NE(log.find("not stored: no account 424242"), std::string::npos) << log;
  EXPECT_NE(log.find("not stored: uid 0 names no account"), std::string::npos) << log;
  const auto t0 = Steady::now();
  EXPECT_EQ(peer->Result(uid, true, 3), 1u);
  EXPECT_LT(Seconds(t0), kPromptSeconds);
}

// Database, WAL, shared memory and request log hold hashes and chats: the
// owner's alone.
TEST_F(Hostile, FilesAreOwnerOnly) {
  Start();
  const std::uint32_t uid = peer->NewPlayer("soldier1", "Gunner");
  EXPECT_EQ(peer->Result(uid, true, 3), 1u);
  for (const std::string& f : {dir.File("acc.db"), dir.File("acc.db-wal"), dir.File("acc.db-shm"),
                               dir.File("server.log"), dir.File("acc.db.pepper")}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 077, 0u) << f << " mode " << std::oct << (st.st_mode & 0777);
  }
  EXPECT_LT(GoodLogin(), kPromptSeconds);
}

}  // namespace
}  // namespace ferrox::account::testing
