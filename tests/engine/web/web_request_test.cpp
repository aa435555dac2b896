// Web requests against a real HTTP server on loopback: success, HTTP errors,
// a time-out, POST bodies, headers, and awaiting from a routine.
#include "engine/web/web_request.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/web/web_client.h"
#include "test_support.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// An httplib server listens on loopback in its own thread, while the test thread steps the engine
// until a request is done. Requests go out through eng.web(), and the outcome is read from the
// request, from a callback or by co_await in a routine. A test therefore has to keep running
// frames, through Finish or RunUntil, before it looks at a response. TearDown releases the slow
// handler, stops the server and joins its thread, in that order.
class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("hello", "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    server.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("oops", "text/plain");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer for up to 500 * 10 ms = 5 s, well past the 0.2 s time-out under test.
      // Setting release ends the wait early.
      for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
      res.set_content("late", "text/plain");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Token") + "|" + req.body,
                      "text/plain");
    });
    server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("PUT|" + req.body, "text/plain");
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // The system picks a free port, so runs side by side don't collide. Binding here, before the
    // thread starts, means the port is known by the time Url is used.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop, hence the thread. The loop below waits until the server
    // is really running, so that no test sends too early and TearDown's stop has something to
    // stop.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // Set first, or a /slow handler still sleeping would hold up the shutdown. The join must come
    // last, because destroying a thread that is still joinable ends the program.
    release = true;
    server.stop();
    thread.join();
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  /// Runs frames until the request is done (bounded).
  bool Finish(const WebRequest& r) {
    // False means the request was still not done at the bound, so callers assert on it before
    // reading the response.
    return eng.RunUntil([&] { return r.isDone(); }, 10.0, 100);
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Written by the test thread and read by the server's handler, hence atomic.
  std::atomic<bool> release{false};
  Engine eng{testing::TempSettings()};
};

struct StatusCase {
  const char* path;
  WebResult result;
  long status;
  const char* error;
  const char* body;
};

TEST_F(WebTest, StatusCodesMapToResults) {
  // An HTTP error still delivers its status and body. The error text is then the status line, and
  // it is empty on success.
  const StatusCase cases[] = {
      {"/ok", WebResult::Success, 200, "", "hello"},
      {"/missing", WebResult::ProtocolError, 404, "HTTP/1.1 404 Not Found", "no such page"},
      {"/fail", WebResult::ProtocolError, 500, "HTTP/1.1 500 Internal Server Error", "oops"},
  };
  for (const auto& c : cases) {
    int calls = 0;
    WebResponse seen;
    WebRequest r = WebRequest::Get(Url(c.path)).SetTimeout(10);
    // The callback holds references to calls and seen, which live for one loop pass. Finish runs
    // the frames that invoke it before they go out of scope.
    r.Send(eng.web(), [&](const WebResponse& resp) {
      ++calls;
      // Copied, so that the checks after Finish don't depend on how long the response passed in
      // lives.
      seen = resp;
    });
    ASSERT_TRUE(Finish(r)) << c.path;
    EXPECT_EQ(calls, 1) << c.path;
    EXPECT_EQ(seen.result, c.result) << c.path;
    EXPECT_EQ(seen.statusCode, c.status) << c.path;
    EXPECT_EQ(seen.error, c.error) << c.path;
    EXPECT_EQ(seen.text(), c.body) << c.path;
  }
}

TEST_F(WebTest, ResponseHeadersAreReturned) {
  WebRequest r = WebRequest::Get(Url("/ok")).Send(eng.web());
  ASSERT_TRUE(Finish(r));
  // The server sent "X-Test"; the lookup ignores case.
  EXPECT_EQ(r.response().header("x-test"), "yes");
  EXPECT_EQ(r.response().headers.at("Content-Type"), "text/plain");
}

TEST_F(WebTest, TimeOutIsAConnectionError) {
  WebRequest r = WebRequest::Get(Url("/slow")).SetTimeout(0.2f).Send(eng.web());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.response().result, WebResult::ConnectionError);
  // This flag tells a time-out from other connection errors, such as the refused connection below.
  EXPECT_TRUE(r.response().timedOut);
  EXPECT_FALSE(r.response().error.empty());
}

TEST_F(WebTest, RefusedConnectionIsAConnectionError) {
  // A port that was free a moment ago: bound, read back, closed without listening.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to choose one. getsockname then
  // reads back which it was, in network byte order.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int free_port = ntohs(addr.sin_port);
  ::close(fd);
  WebRequest r = WebRequest::Get("http://127.0.0.1:" + std::to_string(free_port) + "/").Send(eng.web());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.response().result, WebResult::ConnectionError);
  EXPECT_FALSE(r.response().timedOut);
  // No HTTP answer arrived, so there is no status to report.
  EXPECT_EQ(r.response().statusCode, 0);
}

TEST_F(WebTest, PostBodiesFormsAndMethods) {
  WebRequest raw = WebRequest::Post(Url("/echo"), std::string_view("{\"a\":1}"), "application/json;charset=utf-8")
                       .SetHeader("X-Token", "t1");
  WebRequest form = WebRequest::PostForm(Url("/echo"), {{"toCheck", "a b&c=d"}, {"n", "中"}});
  WebRequest put = WebRequest(Url("/echo"), "PUT").SetBody(Bytes{'x', 'y'});
  // Pointers, so that Send acts on the three named requests and not on copies. All three are under
  // way at once, and the wait below is for the last of them.
  for (WebRequest* r : {&raw, &form, &put}) r->Send(eng.web());
  ASSERT_TRUE(eng.RunUntil([&] { return raw.isDone() && form.isDone() && put.isDone(); }, 10.0, 100));
  EXPECT_EQ(raw.response().text(), "application/json;charset=utf-8|t1|{\"a\":1}");
  // The form sets no X-Token, which leaves nothing between the two bars. Fields keep their order;
  // a space becomes "+", "&" and "=" are escaped, and the Chinese character becomes its three
  // UTF-8 bytes.
  EXPECT_EQ(form.response().text(), "application/x-www-form-urlencoded||toCheck=a+b%26c%3Dd&n=%E4%B8%AD");
  EXPECT_EQ(put.response().text(), "PUT|xy");
}

TEST_F(WebTest, SendingTwiceIsRefused) {
  testing::LogCapture log;
  WebRequest r = WebRequest::Get(Url("/ok"));
  r.Send(eng.web());
  r.Send(eng.web());
  // The second Send only logs an error. The first transfer carries on and is still waited for.
  EXPECT_TRUE(log.Contains("already sent"));
  ASSERT_TRUE(Finish(r));
}

TEST_F(WebTest, NonHttpSchemesAreRefused) {
  WebRequest r = WebRequest::Get("file:///etc/hostname").Send(eng.web());
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.response().result, WebResult::ConnectionError);
  // The request finishes as a failure, and nothing of the local file comes back.
  EXPECT_TRUE(r.response().body.empty());
}

// Awaits two requests in sequence from a routine.
class Fetcher : public Behaviour {
 public:
  std::vector<std::string> got;
  // The URLs are taken by value because the routine outlives the call: references to the
  // temporaries made by Url would dangle after the first suspension.
  Routine Fetch(std::string ok, std::string missing) {
    const WebResponse& a = co_await WebRequest::Get(ok);
    got.push_back(a.text() + "@" + std::to_string(Time::frameCount()));
    WebRequest req = WebRequest::Get(missing);
    const WebResponse& b = co_await req;
    got.push_back(std::to_string(b.statusCode));
  }
};

TEST_F(WebTest, RoutineAwaitsRequests) {
  auto& f = eng.scene().CreateObject("F").AddComponent<Fetcher>();
  f.StartCoroutine(f.Fetch(Url("/ok"), Url("/missing")));
  ASSERT_TRUE(eng.RunUntil([&] { return f.got.size() == 2; }, 10.0, 100));
  // Only "hello@" is compared, since the frame number after it depends on how long the transfer
  // took.
  EXPECT_EQ(f.got[0].substr(0, 6), "hello@");
  EXPECT_EQ(f.got[1], "404");
  EXPECT_EQ(eng.routines().liveCount(), 0u);
}

TEST_F(WebTest, DestroyedOwnerNeverResumes) {
  auto& obj = eng.scene().CreateObject("F");
  auto& f = obj.AddComponent<Fetcher>();
  f.StartCoroutine(f.Fetch(Url("/slow"), Url("/missing")));
  // Takes effect at the end of the next Step, and the routine waiting on /slow goes with its
  // owner.
  Destroy(obj);
  eng.Step(0.01f);
  // Let go only once the owner is gone, so that the answer arrives with no routine left to resume.
  release = true;
  EXPECT_EQ(eng.routines().liveCount(), 0u);
  eng.RunFor(0.5, 100);  // the transfer finishes with nobody waiting
}

}  // namespace
}  // namespace engine
