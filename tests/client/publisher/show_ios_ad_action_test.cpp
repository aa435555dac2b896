// The advert switch against real HTTP servers on loopback: the word-check
// service for its own answers, a small server for the bodies it never sends.
#include "client/publisher/show_ios_ad_action.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "client/account/sensitive_words_check.h"
#include "client/core/file_log.h"
#include "client/core/test_data_dir.h"
#include "client/core/time_manager.h"
#include "fsm/action_registry.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"
#include "services/words/words_process.h"

namespace ferrox::publisher {
namespace {

namespace fs = std::filesystem;

// Answers GET /ios_check/index.php with `body`, after `delay`.
class SwitchServer {
 public:
  SwitchServer() {
    m_server.Get(kIosCheckPath, [this](const httplib::Request&, httplib::Response& res) {
      std::string body;
      std::chrono::milliseconds delay;
      {
        // Copies body and delay under the lock and sleeps after releasing it, so a slow answer
        // does not block a call to Answer.
        std::lock_guard<std::mutex> guard(m_lock);
        body = m_body;
        delay = m_delay;
      }
      std::this_thread::sleep_for(delay);
      res.set_content(body, "text/plain");
    });
    m_server.set_keep_alive_max_count(1);  // no idle connection left for stop() to wait out
    // The port is picked and bound here, before the thread starts, so port() is valid as soon as
    // the constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~SwitchServer() {
    m_server.stop();
    m_thread.join();
  }
  void Answer(std::string body, std::chrono::milliseconds delay = {}) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_body = std::move(body);
    m_delay = delay;
  }
  int port() const { return m_port; }

 private:
  httplib::Server m_server;
  std::mutex m_lock;
  std::string m_body;
  std::chrono::milliseconds m_delay{0};
  int m_port = 0;
  std::thread m_thread;
};

// A loopback port that refuses connections: bound once, then closed.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class ShowIosAdActionTest : public ::testing::Test {
 protected:
  ShowIosAdActionTest() {
    registry.Register<ShowIosAdAction>("ShowIosAdAction");
    // TimeManager gets a step of its own here, so its start is done before any test sends GO.
    eng.scene().CreateObject("Web").AddComponent<TimeManager>();
    eng.Step(0.01f);
    // The action runs on entering Act, so each GO starts a new check, and LEAVE brings the machine
    // back to Idle, ready for the next round.
    const nlohmann::json states = {
        {{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}},
        {{"name", "Act"}, {"actions", {{{"type", "ShowIosAdAction"}}}}, {"transitions", {{"LEAVE", "Idle"}}}}};
    auto r =
        fsm::LoadDefinition({{"name", "M"}, {"start", "Idle"}, {"states", states}}, {"test", "Obj"}, registry, runtime);
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    machine = std::make_unique<fsm::Machine>(r.definition, runtime);
    EXPECT_TRUE(machine->Build());
    machine->Start();
  }
  ~ShowIosAdActionTest() override {
    machine->Stop();
    // The settings are static and outlive the fixture; once reset, they don't send a later test to
    // a port that is gone.
    account::SensitiveWordsCheck::Settings() = {};
  }
  // The advert check is asked at this URL's origin, so only scheme, host and port matter; the path
  // is replaced, as the IosCheckUrl test shows.
  void PointAt(int port) {
    account::SensitiveWordsCheck::Settings().checkUrl =
        "http://127.0.0.1:" + std::to_string(port) + "/maskword/maskwords.php";
  }
  void SetSwitch(bool v) { runtime.GlobalOrAdd(kIosAdVariable, fsm::VarKind::Bool).value = v; }
  // Needs SetSwitch to have run: that adds the global, and the result of Find is dereferenced as
  // it is.
  bool Switch() { return *runtime.Globals().Find(kIosAdVariable)->As<bool>(); }
  // Enters the state and steps frames until the variable reads `want` (bounded, wall clock).
  bool EnterAndWaitFor(bool want) {
    // The caller sets the switch to the opposite first; StepUntil tests before it steps, so a
    // switch already at `want` would pass with no answer.
    machine->SendEvent("GO");
    return StepUntil([&] { return Switch() == want; });
  }
  // Steps the engine while waiting, so that a reply handed over in a frame gets through. The sleep
  // of 1 ms gives the server real time to answer, which is also why the deadline is wall-clock and
  // not engine time.
  bool StepUntil(const std::function<bool()>& done, std::chrono::seconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      eng.Step(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::string DebugLog() {
    std::ifstream in(FileLog::instance().path());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Members are destroyed in reverse order, so the machine goes before the engine and before the
  // runtime it was built on.
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  engine::Engine eng{TestEngineSettings()};
  std::unique_ptr<fsm::Machine> machine;
};

TEST(IosCheckUrl, KeepsTheOriginOfTheCheckUrl) {
  EXPECT_EQ(IosCheckUrl("http://127.0.0.1:8080/maskword/maskwords.php"), "http://127.0.0.1:8080/ios_check/index.php");
  EXPECT_EQ(IosCheckUrl("https://words.example.test"), "https://words.example.test/ios_check/index.php");
}

TEST_F(ShowIosAdActionTest, TheWordServiceSwitch) {
  const fs::path dir = fs::temp_directory_path() / ("ferrox-ios-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "words.txt") << "badword\n";
  for (const auto& [value, want] : {std::pair{"off", false}, std::pair{"on", true}}) {
    testing::WordsProcess words({"--words", (dir / "words.txt").string(), "--ios-switch", value}, dir / "log.txt");
    PointAt(words.port());
    SetSwitch(!want);
    EXPECT_TRUE(EnterAndWaitFor(want)) << value;
    machine->SendEvent("LEAVE");
  }
  fs::remove_all(dir);
}

TEST_F(ShowIosAdActionTest, OnlyTheExactBody200TurnsItOff) {
  SwitchServer server;
  PointAt(server.port());
  // "200" here is the body; the HTTP status is 200 in all five cases. A trailing space or an empty
  // body already counts as on.
  const std::pair<const char*, bool> cases[] = {{"200", false}, {"200 ", true}, {"", true}, {"0", true}, {"off", true}};
  for (const auto& [body, want] : cases) {
    server.Answer(body);
    SetSwitch(!want);
    EXPECT_TRUE(EnterAndWaitFor(want)) << "'" << body << "'";
    machine->SendEvent("LEAVE");
  }
}

TEST_F(ShowIosAdActionTest, AFailureLeavesTheSwitchAndLogs) {
  // A refused connection gives no body at all, unlike the empty body above, which turns the switch
  // on.
  PointAt(ClosedPort());
  for (bool before : {true, false}) {
    SetSwitch(before);
    machine->SendEvent("GO");
    EXPECT_TRUE(StepUntil([&] { return DebugLog().find("Log--->ios检测打开.") != std::string::npos; })) << DebugLog();
    EXPECT_EQ(Switch(), before);
    machine->SendEvent("LEAVE");
  }
}

// The state is left before the answer comes; the answer still sets the switch.
TEST_F(ShowIosAdActionTest, ALateReplyStillSetsTheSwitch) {
  SwitchServer server;
  PointAt(server.port());
  // The 300 ms delay leaves time for one step and LEAVE before the answer, so the switch is still
  // true at the check after LEAVE.
  server.Answer("200", std::chrono::milliseconds(300));
  SetSwitch(true);
  machine->SendEvent("GO");
  eng.Step(1.0f / 60);
  machine->SendEvent("LEAVE");
  EXPECT_TRUE(Switch());
  EXPECT_TRUE(StepUntil([&] { return !Switch(); }));
}

}  // namespace
}  // namespace ferrox::publisher
