// The service as its clients see it: the real executable over HTTP on loopback.
#include <arpa/inet.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "services/words/form.h"
#include "services/words/request_signature.h"
#include "services/words/words_process.h"

namespace ferrox::words {
namespace {

namespace fs = std::filesystem;
const std::string kKey = "Zx9Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lm";

// Each test gets its own directory with a word list, a key file and the service's log. SetUp does
// not launch the service: a test calls Start() with the flags it needs, and must do so before
// Client() or Check(), which read the port from m_service.
class WordsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    m_dir = fs::temp_directory_path() / ("ferrox-words-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    WriteWords("# demo list\nbadword\n坏词\naa\n");
    std::ofstream(m_dir / "key") << kKey << "\n";
  }
  void TearDown() override {
    // Stops the service before the directory that holds its word list and log is removed.
    m_service.reset();
    fs::remove_all(m_dir);
  }
  void WriteWords(const std::string& text) {
    // Writes a side file and renames it over the list, so a reload sees the old list or the new
    // one but not half of one. The temporary stream closes at the end of this statement, before
    // the rename.
    std::ofstream(m_dir / "words.tmp") << text;
    fs::rename(m_dir / "words.tmp", m_dir / "words.txt");
  }
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--words", (m_dir / "words.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // Returns once the service has printed its listening line, so requests can follow at once.
    m_service = std::make_unique<testing::WordsProcess>(args, m_dir / "log.txt");
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", m_service->port());
    // Turns a hung service into a failed result after 5 seconds instead of a stuck test.
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Result Check(const std::string& text, const std::string& path = "/maskword/maskwords.php") {
    // Builds a new client, and so a new connection, for each call.
    return Client().Post(path.c_str(), "toCheck=" + FormEncode(text), "application/x-www-form-urlencoded");
  }
  std::string SignedPath(const std::string& appid, int64_t ts, const std::string& key) {
    const std::string t = std::to_string(ts);
    // The signature covers the app id and timestamp but not the posted text, so one path works
    // with different texts.
    return "/test/matchService.do?&appid=" + appid + "&ts=" + t + "&sign=" + ComputeSign(appid, t, key);
  }

  fs::path m_dir;
  std::unique_ptr<testing::WordsProcess> m_service;
};

TEST_F(WordsServiceTest, AnswersCleanAndContainsWithCounts) {
  Start();
  auto clean = Check("a perfectly fine text 你好");
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->status, 200);
  // The unsigned form puts a space before the JSON; the signed form tested further down does not.
  EXPECT_EQ(clean->body, " {}");

  auto found = Check("badword! 坏词坏词 aaa");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->body.substr(0, 1), " ");
  const auto json = nlohmann::json::parse(found->body.substr(1));
  // Compared as parsed JSON, so key order does not matter. "aa" counts 2 because "aaa" holds it at
  // offsets 0 and 1.
  EXPECT_EQ(json, (nlohmann::json{{"badword", 1}, {"坏词", 2}, {"aa", 2}}));

  auto empty = Check("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, " {}");
}

TEST_F(WordsServiceTest, BadInputGetsClearErrors) {
  Start();
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // The last body is 65,544 bytes: 64 KiB of text plus the 8 bytes of "toCheck=".
  const Case cases[] = {
      {"invalid UTF-8", "toCheck=%FF%FE", 400},
      {"missing field", "other=1", 400},
      {"malformed escape", "toCheck=%G1", 400},
      {"over 64 KiB", "toCheck=" + std::string(64 * 1024, 'a'), 413},
  };
  for (const auto& c : cases) {
    auto res = Client().Post("/maskword/maskwords.php", c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_FALSE(res->body.empty()) << c.name;
  }
  auto ok = Check("badword");  // still serving
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, " {\"badword\":1}");
}

TEST_F(WordsServiceTest, BusyWhenTooManyChecksRun) {
  // A limit of zero makes even a single check one too many, so the busy answer needs no parallel
  // load.
  Start({"--max-inflight", "0"});
  auto res = Check("badword");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Busy is reported inside a 200 answer, so a client has to look at the body and not just the
  // status.
  EXPECT_EQ(res->body.rfind(" 1003:", 0), 0u) << res->body;
}

TEST_F(WordsServiceTest, BusyWhenOneClientExceedsItsRate) {
  // The burst of 2 lets two checks through, and the rate is too low to allow another within the
  // test. Each check uses a new connection, so the limit must hold across connections.
  Start({"--rate-limit", "0.01", "--rate-burst", "2"});
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(Check("badword")->body);
  EXPECT_EQ(bodies[0], " {\"badword\":1}");
  EXPECT_EQ(bodies[1], " {\"badword\":1}");
  EXPECT_EQ(bodies[2].rfind(" 1003:", 0), 0u) << bodies[2];
  EXPECT_EQ(bodies[3].rfind(" 1003:", 0), 0u) << bodies[3];
}

TEST_F(WordsServiceTest, SignedFormAcceptedAndRefused) {
  Start({"--appid", "app7", "--sign-key-file", (m_dir / "key").string()});
  // The service compares ts with its own clock, so a fixed time would not do here.
  const int64_t now = std::time(nullptr);
  auto good = Check("badword", SignedPath("app7", now, kKey));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  EXPECT_EQ(good->body, "{\"badword\":1}");

  // In order: a timestamp 400 seconds old, a key that differs in its last character, another app
  // id with a correctly made signature, and no signature at all.
  const std::string refused[] = {
      SignedPath("app7", now - 400, kKey),
      SignedPath("app7", now, "Zx9Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0LX"),
      SignedPath("app8", now, kKey),
      "/test/matchService.do?&appid=app7&ts=" + std::to_string(now),
  };
  for (const auto& path : refused) {
    auto res = Check("badword", path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
  }
  // The signature never reaches the log.
  EXPECT_EQ(m_service->Log().find("sign="), std::string::npos);
}

TEST_F(WordsServiceTest, SignedFormRefusedWhenNotConfigured) {
  Start();
  // The request is well signed and current, so the refusal comes from the service having no app id
  // or key set.
  auto res = Check("badword", SignedPath("app7", std::time(nullptr), kKey));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST_F(WordsServiceTest, IosSwitch) {
  for (const auto& [value, body] : {std::pair{"off", "200"}, std::pair{"on", "1"}}) {
    Start({"--ios-switch", value});
    auto res = Client().Get("/ios_check/index.php");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, body);
    // Without this the next Start() would launch a second service while the first still runs, both
    // writing one log file, because the assignment destroys the old object only after the new one
    // is built.
    m_service.reset();
  }
}

TEST_F(WordsServiceTest, LogsOneLinePerRequestWithoutTheText) {
  Start();
  Check("secret-text-badword");
  Check("another-private-line");
  Client().Get("/ios_check/index.php");
  // Waits for the process to end, so the log is complete when it is read; the file stays until
  // TearDown.
  m_service->Stop();
  const std::string log = m_service->Log();
  EXPECT_EQ(log.find("secret-text"), std::string::npos);
  EXPECT_EQ(log.find("private-line"), std::string::npos);
  size_t lines = 0;
  for (size_t p = log.find("/maskword/maskwords.php 200"); p != std::string::npos;
       p = log.find("/maskword/maskwords.php 200", p + 1))
    ++lines;
  // Two checks were sent; the GET has another path and is looked for separately.
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_NE(log.find("GET /ios_check/index.php 200"), std::string::npos) << log;
}

// Connected sockets that never send hold a worker each for the idle time.
std::vector<int> OpenSilentConnections(int port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Gives up at the first failure and returns the sockets opened so far, so callers compare the
    // size with the count they asked for. They also close the sockets.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
    fds.push_back(fd);
  }
  return fds;
}

// Stopping waits for requests in progress, not for idle keep-alive
// connections (with a 60 s idle time the helper's 5 s kill would show).
TEST_F(WordsServiceTest, StopsWithoutWaitingForIdleConnections) {
  Start({"--idle-timeout", "60"});
  httplib::Client kept("127.0.0.1", m_service->port());
  // Leaves this connection open after its answer, so the stop meets two kinds of idle client: one
  // that has been served and one that never sent a byte.
  kept.set_keep_alive(true);
  auto res = kept.Post("/maskword/maskwords.php", "toCheck=badword", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, " {\"badword\":1}");
  const auto silent = OpenSilentConnections(m_service->port(), 1);
  ASSERT_EQ(silent.size(), 1u);
  // Zero means the service exited by itself after SIGTERM; had the helper needed to kill it after
  // 500 polls of 10 ms, this would be -1.
  EXPECT_EQ(m_service->Stop(), 0) << m_service->Log();
  for (int fd : silent) ::close(fd);
}

// More idle connections than a fixed pool of threads would have had must not
// keep a new client waiting for the idle time (60 s, past its 5 s read limit).
TEST_F(WordsServiceTest, IdleConnectionsDoNotHoldUpNewClients) {
  Start({"--idle-timeout", "60", "--threads", "512"});
  const auto silent = OpenSilentConnections(m_service->port(), 100);
  ASSERT_EQ(silent.size(), 100u);
  auto res = Check("badword");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, " {\"badword\":1}");
  for (int fd : silent) ::close(fd);
}

TEST_F(WordsServiceTest, ReloadsOnHangupWithoutDroppingRequests) {
  Start();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, done{0};
  // Keeps one client posting across the reload. No answer, a status other than 200 or a body that
  // is not a JSON object, such as a busy reply, counts as a failure. "badword" is in both lists,
  // so requests are valid throughout.
  std::thread load([&] {
    auto client = Client();
    while (!stop) {
      auto res = client.Post("/maskword/maskwords.php", "toCheck=badword", "application/x-www-form-urlencoded");
      if (!res || res->status != 200 || res->body.rfind(" {", 0) != 0) ++failures;
      ++done;
    }
  });
  // The new list has to be in place before the signal, which makes the service read the file
  // again.
  WriteWords("badword\nfreshword\n");
  m_service->Signal(SIGHUP);
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    // The old list answers " {}" here, so the new body shows that the reload has taken effect.
    // Polling is needed because sending the signal does not wait for it.
    auto res = Check("a freshword here");
    seen = res && res->body == " {\"freshword\":1}";
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (done < 50) std::this_thread::yield();
  // By now at least 50 requests have been made, so a failure count of zero means something even if
  // the reload was quick.
  stop = true;
  load.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(failures, 0);

  // A file that cannot be read keeps the current list.
  fs::remove(m_dir / "words.txt");
  m_service->Signal(SIGHUP);
  // Waits until the log shows the failed attempt; checking earlier could pass merely because the
  // signal had not been handled yet.
  for (int i = 0; i < 300 && m_service->Log().find("reload failed") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto res = Check("freshword");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, " {\"freshword\":1}");
  EXPECT_EQ(m_service->Stop(), 0);
}

}  // namespace
}  // namespace ferrox::words
