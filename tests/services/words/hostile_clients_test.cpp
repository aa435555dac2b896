// The real ferrox-words under the attacks a stranger can make on loopback;
// each attack is bounded and ends with a good client served promptly.
#include <httplib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/words/form.h"
#include "services/words/slow_clients.h"
#include "services/words/words_process.h"

extern char** environ;

namespace ferrox::words {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostileClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("ferrox-words-hostile-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    std::ofstream(m_dir / "words.txt") << "badword\n坏词\n";
  }
  void TearDown() override {
    m_service.reset();
    fs::remove_all(m_dir);
  }
  void Start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--words", (m_dir / "words.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    m_service = std::make_unique<testing::WordsProcess>(args, m_dir / "log.txt");
  }
  // The good client: a fresh connection from 127.0.0.1 that must be answered
  // promptly. Before the limits it was not answered at all while the attack
  // lasted; the bound leaves room for a loaded machine.
  void ExpectGoodClientServed() {
    httplib::Client c("127.0.0.1", m_service->port());
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(5, 0);
    c.set_write_timeout(5, 0);
    auto res = c.Post("/maskword/maskwords.php", "toCheck=a+badword", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << httplib::to_string(res.error()) << "\n" << m_service->Log();
    EXPECT_EQ(res->body, " {\"badword\":1}");
  }
  httplib::Result Post(const std::string& body) {
    httplib::Client c("127.0.0.1", m_service->port());
    c.set_read_timeout(5, 0);
    return c.Post("/maskword/maskwords.php", body, "application/x-www-form-urlencoded");
  }

  fs::path m_dir;
  std::unique_ptr<testing::WordsProcess> m_service;
};

// One header byte every 200 ms would hold a worker forever with a per-read
// time-out; the request deadline answers 408 and closes.
TEST_F(HostileClientsTest, TricklingRequestMeetsItsDeadline) {
  Start({"--request-timeout", "1"});
  testing::Tricklers slow(m_service->port(), testing::LoopbackSources(4), 1, 200ms);
  ASSERT_EQ(slow.Opened(), 4u);
  EXPECT_TRUE(slow.WaitHeldAtMost(0, 15s)) << slow.Held() << " still held";
  EXPECT_NE(m_service->Log().find(" 408 "), std::string::npos) << m_service->Log();
  ExpectGoodClientServed();
}

// Many tricklers from one address hold at most that address's share.
TEST_F(HostileClientsTest, OneAddressHoldsAtMostItsCap) {
  Start({"--max-per-client", "8", "--request-timeout", "60"});
  testing::Tricklers slow(m_service->port(), {"127.0.0.2"}, 40, 200ms);
  ASSERT_EQ(slow.Opened(), 40u);
  EXPECT_TRUE(slow.WaitHeldAtMost(8, 10s)) << slow.Held() << " held";
  ExpectGoodClientServed();
  EXPECT_NE(m_service->Log().find("over the per-client cap of 8"), std::string::npos) << m_service->Log();
}

// Tricklers from many addresses fill the server: near the cap the stalest
// idle ones make room, so newcomers are still served.
TEST_F(HostileClientsTest, FloodFromManyAddressesShedsTheStalest) {
  Start({"--max-connections", "48", "--max-per-client", "8", "--request-timeout", "60"});
  testing::Tricklers slow(m_service->port(), testing::LoopbackSources(16), 8, 1500ms);
  ASSERT_EQ(slow.Opened(), 128u);
  EXPECT_TRUE(slow.WaitHeldAtMost(48, 10s)) << slow.Held() << " held";
  std::this_thread::sleep_for(600ms);  // every trickler is now quiet long enough to be shed
  for (int i = 0; i < 3; ++i) ExpectGoodClientServed();
  m_service->Stop();  // writes the connection summary not yet logged
  EXPECT_NE(m_service->Log().find("stalest idle"), std::string::npos) << m_service->Log();
}

// The documented 64 KiB limit holds for urlencoded forms too (the old HTTP
// library refused them past 8 KiB), as it does for multipart ones.
TEST_F(HostileClientsTest, BodyLimitIsTheSameForEveryEncoding) {
  Start({});
  const std::string big = std::string(60 * 1024, 'x') + "badword";
  auto res = Post("toCheck=" + big);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, " {\"badword\":1}");

  httplib::Client c("127.0.0.1", m_service->port());
  c.set_read_timeout(5, 0);
  const std::string boundary = "b0undary";
  const std::string multipart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"toCheck\"\r\n\r\n" + big +
                                "\r\n--" + boundary + "--\r\n";
  res = c.Post("/maskword/maskwords.php", multipart, "multipart/form-data; boundary=" + boundary);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, " {\"badword\":1}");

  ExpectGoodClientServed();
}

TEST_F(HostileClientsTest, RepeatedToCheckIsRefusedAsMalformed) {
  Start({});
  const std::string bodies[] = {"toCheck=fine&toCheck=badword", "toCheck=badword&x=1&toCheck="};
  for (const auto& body : bodies) {
    auto res = Post(body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_NE(res->body.find("more than once"), std::string::npos) << res->body;
  }
  ExpectGoodClientServed();
}

// A newline or an escape sequence in a path cannot write a line of its own.
TEST_F(HostileClientsTest, ControlCharactersInPathsAreEscapedInTheLog) {
  Start({});
  httplib::Client c("127.0.0.1", m_service->port());
  auto res = c.Get("/x%0A2026-01-01T00:00:00Z%20127.0.0.1%20GET%20/forged%1B[2J");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  ExpectGoodClientServed();
  m_service->Stop();
  const std::string log = m_service->Log();
  EXPECT_NE(log.find("/x\\x0a2026-01-01T00:00:00Z 127.0.0.1 GET /forged\\x1b[2J 404"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2026-01-01T00:00:00Z"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// Raw framing a client library would not send: every case answered, and
// the connection keeps serving where the framing allows it.
TEST_F(HostileClientsTest, RawFramingCases) {
  Start({});
  struct Case {
    const char* name;
    std::string request;
    std::string expectStart;
  };
  const Case cases[] = {
      {"chunked",
       "POST /maskword/maskwords.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "8\r\ntoCheck=\r\n7\r\nbadword\r\n0\r\n\r\n",
       "HTTP/1.1 200"},
      {"expect continue",
       "POST /maskword/maskwords.php HTTP/1.1\r\nContent-Length: 15\r\nExpect: 100-continue\r\nConnection: "
       "close\r\n\r\ntoCheck=badword",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200"},
      {"length and chunked",
       "POST /maskword/maskwords.php HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400"},
      {"chunks over the limit",
       "POST /maskword/maskwords.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8000\r\n" +
           std::string(0x8000, 'a') + "\r\n8001\r\n",
       "HTTP/1.1 413"},
      {"huge length", "POST /maskword/maskwords.php HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413"},
      {"version", "GET /ios_check/index.php HTTP/2.0\r\n\r\n", "HTTP/1.1 505"},
      {"long target", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414"},
      {"wrong method", "GET /maskword/maskwords.php HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
  };
  for (const auto& c : cases) {
    const int fd = testing::ConnectFrom("127.0.0.1", m_service->port());
    ASSERT_GE(fd, 0);
    ::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(reply.rfind(c.expectStart, 0), 0u) << c.name << ": " << reply;
  }
  // Two requests in one write are answered in order on one connection.
  const int fd = testing::ConnectFrom("127.0.0.1", m_service->port());
  const std::string two =
      "GET /ios_check/index.php HTTP/1.1\r\n\r\nGET /ios_check/index.php HTTP/1.1\r\nConnection: close\r\n\r\n";
  ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  const size_t second = reply.find("HTTP/1.1 200 OK", 1);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
  ASSERT_NE(second, std::string::npos) << reply;
  EXPECT_EQ(reply.substr(second - 3, 3), "200");
  EXPECT_EQ(reply.substr(reply.size() - 3), "200");
  ExpectGoodClientServed();
}

// A second process on a port that one already holds must not start and
// silently share it.
TEST_F(HostileClientsTest, SecondServerOnABusyPortFails) {
  Start({});
  const char* bin = std::getenv("FERROX_BIN");
  const std::string exe = std::string(bin ? bin : "build/bin") + "/ferrox-words";
  const std::string listen = "127.0.0.1:" + std::to_string(m_service->port());
  const std::string words = (m_dir / "words.txt").string(), err = (m_dir / "second.txt").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {exe, "--listen", listen, "--words", words};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the second server kept running";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::ifstream in(err);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("cannot listen on " + listen + ": the address is already in use"), std::string::npos)
      << message;
  ExpectGoodClientServed();
}

}  // namespace
}  // namespace ferrox::words
