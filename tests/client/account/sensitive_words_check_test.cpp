// The remote word check through TimeManager's web routines, frame by frame,
// against the real ferrox-words on loopback and a stand-in that answers
// whatever a test needs.
#include "client/account/sensitive_words_check.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <thread>

#include "client/account/sensitive_words_filter.h"
#include "client/core/path_util.h"
#include "client/core/time_manager.h"
#include "engine/runtime/engine.h"
#include "services/words/words_process.h"
#include "tests/remove_at_exit.h"

namespace ferrox::account {
namespace {

namespace fs = std::filesystem;
// Written to the key file the service reads and also set as the client's signing key, so both ends
// sign alike.
const std::string kKey = "Qa1Ws2Ed3Rf4Tg5Yh6Uj7Ik8Ol9Pz0Xc";

// The directory is created on the first call and shared by all tests of this program. The path
// object is never deleted, so it stays usable while other statics are being destroyed.
const fs::path& DataDir() {
  static const fs::path* dir = [] {
    auto* p = new fs::path(test::ScratchPath("ferrox-remote-check"));
    fs::create_directories(*p);
    return p;
  }();
  return *dir;
}

engine::EngineSettings Settings() {
  engine::EngineSettings s;
  s.dataPath = DataDir().string();
  return s;
}

// Counts calls instead of setting flags, so a callback that fires twice, or two different ones
// firing for one check, makes the comparison fail.
struct Outcome {
  int has = 0, no = 0, busy = 0;
  int total() const { return has + no + busy; }
  bool operator==(const Outcome&) const = default;
};
// Lets gtest print the three counts when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{has " << o.has << ", no " << o.no << ", busy " << o.busy << "}";
}

// Stand-in service: the reply body is the text sent, "__500" answers HTTP 500,
// "__hold" answers " {\"x\":1}" once the test calls Release().
class StandIn {
 public:
  StandIn() {
    m_server.Post("/maskword/maskwords.php", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string text = req.get_param_value("toCheck");
      if (text == "__500") {
        res.status = 500;
        res.set_content("stand-in failure", "text/plain");
        return;
      }
      if (text == "__hold") {
        // wait_for gives up the lock while it waits, so Held() and Release() can take it from the
        // test thread. The predicate covers a release that came earlier, and the 60 seconds bound
        // the wait if none comes.
        std::unique_lock<std::mutex> lock(m_lock);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
        res.set_content(" {\"x\":1}", "text/plain");
        return;
      }
      res.set_content(text, "text/plain");
    });
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Release() has to come first: a handler still holding its reply would keep the shutdown waiting
  // for up to 60 seconds.
  ~StandIn() {
    Release();
    m_server.stop();
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/maskword/maskwords.php"; }

  /// True once a "__hold" request has arrived.
  bool Held() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  // The lock and the condition variable are declared before the server and its thread, and
  // therefore outlive both.
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false, m_released = false;
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
};

class RemoteCheckTest : public ::testing::Test {
 protected:
  // The settings are global to the program, so they are saved here and put back by the destructor.
  // Otherwise a later test would inherit the URL of a server that has already stopped.
  RemoteCheckTest() {
    holder = &eng.scene().CreateObject("TimeManager");
    tm = &holder->AddComponent<TimeManager>();
    m_saved = SensitiveWordsCheck::Settings();
  }
  ~RemoteCheckTest() override { SensitiveWordsCheck::Settings() = m_saved; }

  // Each ofstream is a temporary that closes at the end of its statement, so both files are
  // complete on disk before the process starts. Passing extra arguments selects variants of the
  // service; the two URLs follow the port it was given.
  void StartService(std::vector<std::string> extra = {}) {
    std::ofstream(DataDir() / "words.txt") << "badword\n坏词\n";
    std::ofstream(DataDir() / "key") << kKey;
    std::vector<std::string> args = {"--words", (DataDir() / "words.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    service = std::make_unique<testing::WordsProcess>(args, DataDir() / "service.log");
    const std::string base = "http://127.0.0.1:" + std::to_string(service->port());
    SensitiveWordsCheck::Settings().checkUrl = base + "/maskword/maskwords.php";
    SensitiveWordsCheck::Settings().matchUrl = base + "/test/matchService.do";
  }

  // The callbacks hold a reference to out, so it must live until the check has ended. Callers
  // therefore run Settle() before out leaves its scope.
  void Check(const std::string& text, Outcome& out) {
    SensitiveWordsFilter::instance().CheckSensitiveWords(
        text, [&] { ++out.has; }, [&] { ++out.no; }, [&] { ++out.busy; });
  }

  /// Steps frames until every transfer has finished and its routine resumed.
  void Settle() {
    // The transfer count can reach zero before the waiting routine has read its reply, hence the
    // three further frames. A failed ASSERT leaves only this helper, not the calling test, which
    // goes on to its own comparisons.
    ASSERT_TRUE(eng.RunUntil([&] { return eng.web().inFlight() == 0; }, 10, 60));
    for (int i = 0; i < 3; ++i) eng.Step(1.0f / 60);
  }

  // Gives an empty string if the log cannot be opened, so a search in it simply finds nothing.
  static std::string LogText() {
    std::ifstream in(fs::path(PathUtil::filepath()) / "log" / "debugInfo.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  engine::Engine eng{Settings()};
  engine::GameObject* holder = nullptr;
  TimeManager* tm = nullptr;
  std::unique_ptr<testing::WordsProcess> service;

 private:
  SensitiveWordsSettings m_saved;
};

TEST_F(RemoteCheckTest, AgainstTheServiceCleanAndContains) {
  StartService();
  const struct {
    std::string text;
    Outcome expected;
  } cases[] = {
      {"a friendly name", {0, 1, 0}},
      {"", {0, 1, 0}},
      {"so badword", {1, 0, 0}},
      {"有坏词", {1, 0, 0}},
  };
  for (const auto& c : cases) {
    Outcome out;
    Check(c.text, out);
    // No frame has been stepped yet, so a callback counted here would have been called from inside
    // CheckSensitiveWords.
    EXPECT_EQ(out.total(), 0) << "the call returns before any answer";
    Settle();
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// Both checks are under way together, so a reply stored in one shared place would give them the
// same verdict.
TEST_F(RemoteCheckTest, TwoChecksInOneFrameEachGetTheirOwnAnswer) {
  StartService();
  Outcome clean, dirty;
  Check("hello", clean);
  Check("badword", dirty);
  Settle();
  EXPECT_EQ(clean, (Outcome{0, 1, 0}));
  EXPECT_EQ(dirty, (Outcome{1, 0, 0}));
}

TEST_F(RemoteCheckTest, BusyServiceCallsTheTimeoutCallback) {
  // With room for no check at all the service reports busy even for a listed word, so busy must be
  // counted and has must stay 0.
  StartService({"--max-inflight", "0"});
  Outcome out;
  Check("badword", out);
  Settle();
  EXPECT_EQ(out, (Outcome{0, 0, 1}));
}

// The client judges what is left after the first character. "#1003:try later" becomes "1003:try
// later" and is busy; " 10031:x" becomes "10031:x", which is neither a busy report nor JSON. "
// [1]" and " 5" leave valid JSON that is no object, and "{}" shrinks to "}"; in these cases no
// callback is called.
TEST_F(RemoteCheckTest, ReplyRemainders) {
  StandIn standIn;
  SensitiveWordsCheck::Settings().checkUrl = standIn.Url();
  const struct {
    const char* name;
    std::string reply;
    Outcome expected;
  } cases[] = {
      {"empty object", " {}", {0, 1, 0}},
      {"one member", " {\"x\":1}", {1, 0, 0}},
      {"busy with text", "#1003:try later", {0, 0, 1}},
      {"busy without colon", " 1003", {0, 0, 1}},
      {"more digits is no busy report", " 10031:x", {0, 0, 0}},
      {"one character only", " ", {0, 0, 0}},
      {"empty body", "", {0, 0, 0}},
      {"array", " [1]", {0, 0, 0}},
      {"number", " 5", {0, 0, 0}},
      {"html page", "<html><body>oops</body></html>", {0, 0, 0}},
      {"first character is multi-byte", "敏{}", {0, 1, 0}},
      {"first character kept would be no JSON", "{}", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Outcome out;
    Check(c.reply, out);
    Settle();
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(RemoteCheckTest, HttpErrorEndsWithoutCallbackAndLogsTheError) {
  StandIn standIn;
  SensitiveWordsCheck::Settings().checkUrl = standIn.Url();
  Outcome out;
  Check("__500", out);
  Settle();
  EXPECT_EQ(out, (Outcome{}));
  // No callback reports the failed request, so the log line is the only trace the caller's side
  // gets.
  EXPECT_NE(LogText().find("Log--->HTTP/1.1 500 Internal Server Error"), std::string::npos) << LogText();
}

// The checks are routines of the time manager: they end with its object,
// and a reply arriving afterwards reaches no callback.
TEST_F(RemoteCheckTest, ChecksEndWithTheTimeManagerWithoutCallbacks) {
  StandIn standIn;
  SensitiveWordsCheck::Settings().checkUrl = standIn.Url();
  Outcome out;
  Check("__hold", out);
  // Frames pass while the stand-in holds the reply, so the request is on its way.
  ASSERT_TRUE(eng.RunUntil([&] { return standIn.Held(); }, 30, 60));
  // The order is the point of this test: the request is held, the object is destroyed, frames pass
  // until the manager is gone, and only then is the reply let through. Releasing earlier could let
  // the routine finish normally.
  engine::Destroy(*holder);
  for (int i = 0; i < 3; ++i) eng.Step(1.0f / 60);
  ASSERT_EQ(TimeManager::instance(), nullptr);
  standIn.Release();
  Settle();
  EXPECT_EQ(out, Outcome{});
}

TEST_F(RemoteCheckTest, UnreachableServiceEndsWithoutCallback) {
  StartService();
  const std::string url = SensitiveWordsCheck::Settings().checkUrl;
  // The settings still point at the port the stopped process used, so the request fails at
  // connecting instead of getting an HTTP status.
  service.reset();  // nothing listens on that port any more
  Outcome out;
  Check("badword", out);
  Settle();
  EXPECT_EQ(out, (Outcome{}));
}

TEST_F(RemoteCheckTest, MissingCallbackIsRefused) {
  StartService();
  int called = 0;
  // The word is a listed one, so the first callback would have run had the check gone ahead. A
  // count of 0 shows that one null callback refuses the whole call, not just that outcome.
  SensitiveWordsFilter::instance().CheckSensitiveWords(
      "badword", [&] { ++called; }, nullptr, [&] { ++called; });
  Settle();
  EXPECT_EQ(called, 0);
}

// An empty string is a real result here and means clean, while a refused or unsigned request
// yields no result at all. Keeping the results in a list tells {""} from {}, and the timeout
// callback must stay silent in every case.
TEST_F(RemoteCheckTest, SignedFormAcceptedAndRefused) {
  StartService({"--appid", "ferrox-test", "--sign-key-file", (DataDir() / "key").string()});
  auto& settings = SensitiveWordsCheck::Settings();
  settings.appid = "ferrox-test";
  const struct {
    const char* name;
    std::string key;
    std::string text;
    std::vector<std::string> results;
  } cases[] = {
      {"accepted, contains", kKey, "a badword", {"Contains"}},
      {"accepted, clean", kKey, "fine", {""}},
      {"refused with HTTP 403", "Qa1Ws2Ed3Rf4Tg5Yh6Uj7Ik8Ol9Pz0XX", "a badword", {}},
      {"no key in the settings", "", "a badword", {}},
  };
  for (const auto& c : cases) {
    settings.signKey = c.key;
    std::vector<std::string> results;
    int busy = 0;
    tm->StartCoroutine(SensitiveWordsCheck::PostParamData(
        *tm, c.text, [&](const std::string& r) { results.push_back(r); }, [&] { ++busy; }));
    // Must finish before the iteration ends, because both lambdas refer to locals of this loop
    // body.
    Settle();
    EXPECT_EQ(results, c.results) << c.name;
    EXPECT_EQ(busy, 0) << c.name;
  }
}

// The time is passed in and not read from a clock, so the digest can be a fixed text. The key goes
// into the signed string but does not appear in the URL.
TEST(SensitiveWordsCheck, SignedUrlCarriesAppIdTimeAndLowerCaseSign) {
  SensitiveWordsSettings s;
  s.matchUrl = "http://words.local/test/matchService.do";
  s.appid = "app42";
  s.signKey = "0123456789abcdefABCDEF0123456789";
  // md5("appid=app42&ts=1000&0123456789abcdefABCDEF0123456789")
  EXPECT_EQ(SensitiveWordsCheck::SignedUrl(s, 1000),
            "http://words.local/test/matchService.do?&appid=app42&ts=1000&sign=314a276adc4cb8434d36790fba8c82ca");
}

// The first character takes 1, 3 and 4 bytes in the non-empty cases. Cutting a single byte would
// leave stray continuation bytes in front of the JSON and make it unreadable.
TEST(SensitiveWordsCheck, DropFirstCharacterTakesAWholeCharacter) {
  EXPECT_EQ(SensitiveWordsCheck::DropFirstCharacter(""), "");
  EXPECT_EQ(SensitiveWordsCheck::DropFirstCharacter(" {}"), "{}");
  EXPECT_EQ(SensitiveWordsCheck::DropFirstCharacter("敏{}"), "{}");
  EXPECT_EQ(SensitiveWordsCheck::DropFirstCharacter("\xF0\x9F\x98\x80x"), "x");
}

}  // namespace
}  // namespace ferrox::account
