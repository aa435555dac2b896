/*
 * Tests TimeManager in two stages. The first steps an engine by hand and checks timers, JSON
 * escaping and the replaceable word-check routine. The second starts an HTTP server on loopback in
 * its own thread and runs the web routines against it, comparing callbacks with the lines written
 * to the debug log. Requests finish only while the engine is being stepped, so web tests loop
 * through Run until a callback or log line appears. The log is shared by the whole process, so
 * tests read only what was added after a remembered line count.
 */
#include "client/core/time_manager.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/path_util.h"
#include "test_data_dir.h"

namespace ferrox {
namespace {

// ---- Timers through the behaviour, frame by frame ----

class TimeManagerTest : public ::testing::Test {
 protected:
  TimeManagerTest() {
    holder = &eng.scene().CreateObject("TimeManager");
    // The scene owns the component; tm is a plain pointer that dangles once holder has been
    // destroyed.
    tm = &holder->AddComponent<TimeManager>();
  }
  engine::Engine eng{TestEngineSettings()};
  engine::GameObject* holder = nullptr;
  TimeManager* tm = nullptr;
};

TEST_F(TimeManagerTest, RegistersAsTheSingleInstance) {
  EXPECT_EQ(TimeManager::instance(), tm);
  // The instance pointer is cleared with the component, which takes a step to complete.
  holder->scene().Destroy(*holder);
  eng.Step(0.1f);
  EXPECT_EQ(TimeManager::instance(), nullptr);
}

TEST(TimeManagerSingleton, IsEmptyBeforeAnySceneCreatedOne) {
  // Runs in its own process under ctest; in a shared run an earlier
  // test's behaviour has been destroyed, which also reads as empty.
  EXPECT_EQ(TimeManager::instance(), nullptr);
}

TEST_F(TimeManagerTest, EachFrameMakesOnePassWithTheFrameTime) {
  std::vector<std::int64_t> frames;
  tm->AddTimeListener(
      "T", [&](const engine::ParamArr&) { frames.push_back(eng.time().frameCount); }, std::nullopt, 2, 0.5f);
  // Two steps of 0.25 fill the 0.5 span, giving frames 2 and 4. Frame 5 removes the finished
  // timer, so six steps leave the list empty.
  for (int i = 0; i < 6; ++i) eng.Step(0.25f);
  EXPECT_EQ(frames, (std::vector<std::int64_t>{2, 4}));
  EXPECT_TRUE(tm->timers().empty());
}

TEST_F(TimeManagerTest, HandlerFailureIsLoggedByTheEngineAndTimersGoOn) {
  int good = 0;
  tm->AddTimeListener(
      "bad", [](const engine::ParamArr&) { throw std::runtime_error("timer failed"); }, std::nullopt, 1, 0.0f);
  tm->AddTimeListener(
      "good", [&](const engine::ParamArr&) { ++good; }, std::nullopt, 2, 0.0f);
  eng.Step(0.1f);  // the failure ends this pass before "good"
  eng.Step(0.1f);
  eng.Step(0.1f);
  // Three steps but two firings: the first pass ended at the failing timer, which is gone from the
  // second pass on.
  EXPECT_EQ(good, 2);
}

// Quotes, apostrophe, slash, backslash and five control characters gain a backslash. Multi-byte
// UTF-8 passes through byte for byte, so the function must not treat high bytes as characters to
// escape.
TEST(TimeManagerJson, ToGoodJsonStrEscapesTheListedCharactersOnly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"say \"hi\" it's a/b", "say \\\"hi\\\" it\\'s a\\/b"},
      {"back\\slash", "back\\\\slash"},
      {std::string("\b\t\n\f\r"), "\\b\\t\\n\\f\\r"},
      {std::string("\v\x01\x1f", 3), std::string("\v\x01\x1f", 3)},  // other controls unchanged
      {"\xE4\xBD\xA0\xE5\xA5\xBD/\xF0\x9F\x98\x80", "\xE4\xBD\xA0\xE5\xA5\xBD\\/\xF0\x9F\x98\x80"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeManager::toGoodJsonStr(c.in), c.out) << c.in;
}

TEST_F(TimeManagerTest, CheckSensitiveWordsRunsTheRegisteredRoutine) {
  std::string seen;
  TimeManager::SetSensitiveWordsRoutine([](TimeManager&, std::string toCheck,
                                           std::function<void(const std::string&)> callback,
                                           std::function<void()>) -> engine::Routine {
    // Suspends once, so the result can't arrive within the call that starts the routine.
    co_await engine::NextFrame();
    callback(toCheck == "bad" ? "Contains" : "");
  });
  tm->CheckSensitiveWords(
      "bad", [&](const std::string& r) { seen = r; }, [] {});
  EXPECT_EQ(seen, "");
  eng.Step(0.1f);
  EXPECT_EQ(seen, "Contains");
  // The routine is set through a static function and would stay in place for later tests, so it is
  // cleared here. The clearing also sets up the next check.
  TimeManager::SetSensitiveWordsRoutine(nullptr);
  tm->CheckSensitiveWords(
      "x", [&](const std::string&) { seen = "called"; }, [] {});  // logged, nothing runs
  eng.Step(0.1f);
  EXPECT_EQ(seen, "Contains");
}

// ---- Web routines against a real HTTP server on loopback ----

class TimeManagerWebTest : public TimeManagerTest {
 protected:
  void SetUp() override {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("boom", "text/plain");
    });
    // Holds the reply back until TearDown sets the flag, with ten seconds as the upper limit.
    // Tests use it for a request that is still open when something else happens.
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(m_slowLock);
      m_slowCv.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
      res.set_content("late", "text/plain");
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on server threads while the test reads these fields on its own, so both
        // sides take this lock.
        std::lock_guard<std::mutex> lock(m_seenLock);
        m_seenContentType = req.get_header_value("Content-Type");
        m_seenBody = req.body;
        m_seenMethod = req.method;
      }
      // Lets the test choose the response header through the URL: "?flag=1" gives "1", no
      // parameter gives "0".
      res.set_header("X-Flag", req.has_param("flag") ? "1" : "0");
      res.set_content("echo:" + req.body, "text/plain");
    };
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    // One request per connection, so stop() need not wait out keep-alive reads.
    server.set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known at once, and letting the system pick
    // it avoids clashes between parallel runs.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Lines from earlier tests in the same process lie before this mark and are skipped by
    // NewLogLines.
    m_logStart = LogLines().size();
  }
  void TearDown() override {
    {
      // The flag must be set and signalled before stop(); a handler still waiting in "/slow" would
      // otherwise delay the shutdown by up to ten seconds.
      std::lock_guard<std::mutex> lock(m_slowLock);
      m_release = true;
    }
    m_slowCv.notify_all();
    server.stop();
    // The thread uses the server member and must end before the fixture is destroyed. Destroying a
    // joinable std::thread would also terminate the process.
    thread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Steps the engine until done() holds or the time is up, and returns false in the latter case.
  // Callers assert on the result so that a hang shows up as a failure.
  bool Run(const std::function<bool()>& done, double seconds = 5) { return eng.RunUntil(done, seconds, 60); }

  static std::vector<std::string> LogLines() {
    std::ifstream in(std::filesystem::path(PathUtil::filepath()) / "log" / "debugInfo.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> NewLogLines() const {
    auto lines = LogLines();
    // The clamp keeps the start iterator within the vector should the file hold fewer lines than
    // at the mark.
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_logStart, lines.size())), lines.end()};
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex m_seenLock;
  std::string m_seenContentType, m_seenBody, m_seenMethod;

 private:
  std::mutex m_slowLock;
  std::condition_variable m_slowCv;
  bool m_release = false;
  std::size_t m_logStart = 0;
};

TEST_F(TimeManagerWebTest, GetReportsTheBodyOnSuccessAndOnlyTheErrorOtherwise) {
  const struct {
    std::string path;
    bool ok;
    std::string body;
    std::string errorLog;  // what follows "get url erro."
  } cases[] = {
      {"/ok", true, "hello", ""},
      {"/missing", false, "", "HTTP/1.1 404 Not Found"},
      {"/fail", false, "", "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case takes its own mark, because the fixture's mark would include the lines of the
    // cases before it.
    const std::size_t logStart = LogLines().size();
    int loaded = 0, failed = 0;
    std::string body;
    tm->AddGetHttpData(
        Url(c.path),
        [&](const std::string& text) {
          ++loaded;
          body = text;
        },
        [&] { ++failed; });
    ASSERT_TRUE(Run([&] { return loaded + failed > 0; }));
    // One more step gives a wrongly repeated callback the chance to show up in the counts.
    eng.Step(1.0f / 60);
    EXPECT_EQ(loaded, c.ok ? 1 : 0);
    EXPECT_EQ(failed, c.ok ? 0 : 1);
    // On an error status the page text is not passed on: body stays empty although "/missing" and
    // "/fail" both send one.
    EXPECT_EQ(body, c.body);
    auto lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logStart));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Log--->request get:" + Url(c.path));
    EXPECT_EQ(lines[1], c.ok ? "Log--->get url success:hello" : "Log--->get url erro." + c.errorLog);
  }
}

TEST_F(TimeManagerWebTest, GetWithoutCallbacksOnlyLogs) {
  tm->AddGetHttpData(Url("/missing"), nullptr, nullptr);
  // With null callbacks nothing can signal completion, so the test waits for the second log line
  // instead.
  ASSERT_TRUE(Run([&] { return NewLogLines().size() >= 2; }));
  EXPECT_EQ(NewLogLines().back(), "Log--->get url erro.HTTP/1.1 404 Not Found");
}

TEST_F(TimeManagerWebTest, RefusedConnectionIsANetworkError) {
  // A port that was just free: bind port 0, read it back, close.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  // The port comes back in network byte order and has to be converted before it goes into the URL.
  const int closedPort = ntohs(addr.sin_port);
  int failed = 0;
  tm->AddGetHttpData(
      "http://127.0.0.1:" + std::to_string(closedPort) + "/", [](const std::string&) { FAIL(); }, [&] { ++failed; });
  ASSERT_TRUE(Run([&] { return failed > 0; }));
  const auto lines = NewLogLines();
  ASSERT_FALSE(lines.empty());
  // Only the prefix is fixed, since the reason after it comes from the network layer. The next
  // check just requires that there is one.
  EXPECT_EQ(lines.back().rfind("Log--->get url erro.", 0), 0u) << lines.back();
  EXPECT_GT(lines.back().size(), std::string("Log--->get url erro.").size());
}

TEST_F(TimeManagerWebTest, JsonPostSendsTheBodyAndReportsTheReply) {
  const std::string json = R"({"name":"\u73a9\u5bb6","n":1})";
  std::string reply;
  int failed = 0;
  tm->AddRequestJsonData(
      Url("/echo"), json, [&](const std::string& text) { reply = text; }, [&] { ++failed; });
  // Also stops on failure, so a broken request fails at the next check instead of using up the
  // whole wait.
  ASSERT_TRUE(Run([&] { return !reply.empty() || failed > 0; }));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(reply, "echo:" + json);
  {
    std::lock_guard<std::mutex> lock(m_seenLock);
    EXPECT_EQ(m_seenMethod, "POST");
    EXPECT_EQ(m_seenContentType, "application/json;charset=utf-8");
    EXPECT_EQ(m_seenBody, json);
  }
  // The logged length covers the whole reply: 5 for "echo:" plus the 29 bytes of the JSON, so 34.
  EXPECT_EQ(NewLogLines(), (std::vector<std::string>{
                               "Log--->request post:" + json,
                               "Log--->request:" + Url("/echo"),
                               "Log--->result:echo:" + json + " data_len:" + std::to_string(5 + json.size()),
                           }));
}

TEST_F(TimeManagerWebTest, JsonPostToAnErrorStatusCallsErrorOnly) {
  int failed = 0;
  server.Post("/post-fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("db down", "text/plain");
  });
  tm->AddRequestJsonData(
      Url("/post-fail"), "{}", [](const std::string&) { FAIL(); }, [&] { ++failed; });
  ASSERT_TRUE(Run([&] { return failed > 0; }));
  const auto lines = NewLogLines();
  ASSERT_EQ(lines.size(), 3u);
  // For a POST the error line holds the status line and, after "info:", the body the server sent.
  // The GET log has the status line alone.
  EXPECT_EQ(lines[2], "Log--->post requet error,HTTP/1.1 500 Internal Server Error info:db down");
}

// Runs the routine under both convenience calls' features with free choice of method, time-out,
// content type and condition. Each case must end in exactly one callback, complete or error.
TEST_F(TimeManagerWebTest, GeneralRequestRoutine) {
  struct Case {
    std::string name;
    std::string path;
    float timeout;
    std::string method;
    std::string body;
    bool withCondition;
    bool expectComplete;
  };
  const Case cases[] = {
      {"put with body", "/echo", 5, "PUT", "raw-bytes", false, true},
      {"condition passes", "/echo", 5, "POST", "x", true, true},
      {"condition turns success into error", "/echo?flag=1", 5, "POST", "x", true, false},
      {"time-out is a network error", "/slow", 0.3f, "GET", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t logStart = LogLines().size();
    int completed = 0, failed = 0;
    std::string text;
    std::size_t bytes = 0;
    // Left empty unless the case asks for it; an empty condition accepts every successful reply.
    TimeManager::ConditionError condition;
    if (c.withCondition)
      condition = [](const TimeManager::Headers& h) {
        auto it = h.find("X-Flag");
        return it != h.end() && it->second == "1";
      };
    // The 0.3 second limit of the last case runs out long before "/slow" gives up waiting, so the
    // client ends the request first.
    tm->StartCoroutine(tm->IAddCustomRequestJsonData(
        Url(c.path), c.timeout, c.method, "application/octet-stream", engine::Bytes(c.body.begin(), c.body.end()),
        [&](const std::string& t, const engine::Bytes& b) {
          ++completed;
          text = t;
          bytes = b.size();
        },
        [&] { ++failed; }, condition));
    ASSERT_TRUE(Run([&] { return completed + failed > 0; }));
    EXPECT_EQ(completed, c.expectComplete ? 1 : 0);
    EXPECT_EQ(failed, c.expectComplete ? 0 : 1);
    auto lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logStart));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Log--->request:" + Url(c.path));
    if (c.expectComplete) {
      EXPECT_EQ(text, "echo:" + c.body);
      // Text and bytes are two views of one reply and must agree in length.
      EXPECT_EQ(bytes, text.size());
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], "Log--->result:" + text + " data_len:" + std::to_string(bytes));
      std::lock_guard<std::mutex> lock(m_seenLock);
      EXPECT_EQ(m_seenMethod, c.method);
      EXPECT_EQ(m_seenBody, c.body);
      EXPECT_EQ(m_seenContentType, "application/octet-stream");
    } else if (c.withCondition) {
      EXPECT_EQ(lines.size(), 1u);  // a refused success is not logged as an error
    } else {
      // The wording of a time-out is left open; only the prefix and the "info:" part are checked.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].rfind("Log--->post requet error,", 0), 0u) << lines[1];
      EXPECT_NE(lines[1].find(" info:"), std::string::npos) << lines[1];
    }
  }
}

TEST_F(TimeManagerWebTest, RoutinesStopWithTheirBehaviour) {
  // Counts both callbacks, since neither may run once the behaviour is gone.
  int calls = 0;
  tm->AddGetHttpData(
      Url("/slow"), [&](const std::string&) { ++calls; }, [&] { ++calls; });
  // Gets the request under way before the object is destroyed. After that tm must not be used.
  eng.Step(1.0f / 60);
  holder->scene().Destroy(*holder);
  eng.Step(1.0f / 60);
  // The condition is never true, so this simply keeps the engine running for half a second; the
  // result is ignored on purpose.
  Run([] { return false; }, 0.5);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ferrox
