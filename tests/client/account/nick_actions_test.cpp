// Nickname registration against a stand-in word-check service (real HTTP on
// loopback) and the loopback account peer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <thread>

#include "client/account/sensitive_words_check.h"
#include "client/account/signin_fixture.h"
#include "client/core/time_manager.h"
#include "client/net/messages/account_messages.h"

namespace ferrox::test {
namespace {

using account::PlayerInfoProxy;
namespace var = account::var;

// Answers each nickname with the reply a test chose ("{}" clean by default);
// the client drops the first character, so every reply starts with one.
class WordStandIn {
 public:
  WordStandIn() {
    m_server.Post("/maskword/maskwords.php", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      const std::string text = req.get_param_value("toCheck");
      std::string reply = "{}";
      {
        std::lock_guard lock(m_mutex);
        if (auto it = replies.find(text); it != replies.end()) reply = it->second;
      }
      res.set_content("#" + reply, "text/plain");
    });
    m_server.set_keep_alive_max_count(1);  // one request per connection: stop() returns at once
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~WordStandIn() {
    m_server.stop();
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/maskword/maskwords.php"; }
  void Reply(const std::string& nick, const std::string& reply) {
    std::lock_guard lock(m_mutex);
    replies[nick] = reply;
  }

  std::atomic<int> hits{0};

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::map<std::string, std::string> replies;
};

const nlohmann::json kRegistNick{{"type", "FerroxRegistNick"},     {"successEvent", "OK"},
                                 {"FailureEvent", "TAKEN"},        {"FailureEvent_Client", "FORM"},
                                 {"badWordEvent", "BAD"},          {"timeoutEvent", "BUSY"}};
const std::vector<std::string> kEvents{"OK", "TAKEN", "FORM", "BAD", "BUSY"};

class NickTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    eng.scene().CreateObject("Timers").AddComponent<TimeManager>();
    account::SensitiveWordsCheck::Settings().checkUrl = words.Url();
    PlayerInfoProxy::instance().uid = 77;
  }
  // Steps frames until the machine leaves `state` (or five seconds of frames pass).
  std::string StepWhileIn(fsm::Machine& m, const std::string& state) {
    eng.RunUntil([&] { return m.ActiveStateName() != state; }, 5.0);
    return m.ActiveStateName();
  }
  fsm::Machine& Enter(const std::string& nick) {
    fsm::Machine& m = Make(kRegistNick, kEvents);
    SetString(var::kPlayerName, nick);
    m.SendEvent("GO");
    return m;
  }

  WordStandIn words;
};

TEST_F(NickTest, FormRuleRefusesBeforeAnythingIsSent) {
  for (const char* nick : {"abc", "\xE7\x8E\xA9", "ab cd", "ab-cd", ""}) {
    fsm::Machine& m = Enter(nick);
    EXPECT_EQ(m.ActiveStateName(), "FORM") << nick;
  }
  eng.RunFrames(5);
  EXPECT_EQ(words.hits, 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NickTest, CleanNameIsRegisteredAndStored) {
  fsm::Machine& m = Enter("\xE7\x8E\xA9\xE5\xAE\xB6");  // two Chinese characters: 6 bytes
  ProtocolVo::C2SNickRegister sent;
  eng.RunUntil([&] { return server.Connections() > 0; }, 5.0);
  ASSERT_TRUE(NextRequest(C2SNickRegisterRequest::kId, sent));
  EXPECT_EQ(sent.nick(), "\xE7\x8E\xA9\xE5\xAE\xB6");
  EXPECT_EQ(sent.userid(), 77u);
  EXPECT_EQ(sent.gender(), 0u);
  EXPECT_EQ(sent.icon(), 0u);
  EXPECT_EQ(m.ActiveStateName(), "Act");
  ProtocolVo::S2CNickRegister r;
  r.set_result(1);
  Deliver<S2CNickRegisterResponse>(r);
  EXPECT_EQ(m.ActiveStateName(), "OK");
  EXPECT_EQ(PlayerInfoProxy::instance().nick, "\xE7\x8E\xA9\xE5\xAE\xB6");
}

TEST_F(NickTest, ServerResultCodes) {
  struct Case {
    std::uint32_t result;
    const char* state;
    const char* nickAfter;
  } cases[] = {{2, "TAKEN", "old"}, {3, "OK", "old"}, {4, "Act", "old"}};
  for (const auto& c : cases) {
    PlayerInfoProxy::instance().nick = "old";
    const int before = server.Connections();
    fsm::Machine& m = Enter("abcd");
    eng.RunUntil([&] { return server.Connections() > before; }, 5.0);
    ProtocolVo::S2CNickRegister r;
    r.set_result(c.result);
    Deliver<S2CNickRegisterResponse>(r);
    EXPECT_EQ(m.ActiveStateName(), c.state) << c.result;
    EXPECT_EQ(PlayerInfoProxy::instance().nick, c.nickAfter) << c.result;
    m.SendEvent("LEAVE");
  }
}

TEST_F(NickTest, ListedWordAndBusyServiceSendNothingToTheAccountServer) {
  words.Reply("dumbass", R"({"dumbass":1})");
  words.Reply("busyname", "1003:too many checks");
  fsm::Machine& bad = Enter("dumbass");
  EXPECT_EQ(StepWhileIn(bad, "Act"), "BAD");
  fsm::Machine& busy = Enter("busyname");
  EXPECT_EQ(StepWhileIn(busy, "Act"), "BUSY");
  eng.RunFrames(5);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NickTest, CheckAnswerArrivingAfterTheStateWasLeftStillCounts) {
  words.Reply("latebad", R"({"late":1})");
  fsm::Machine& m = Enter("abcdef");
  m.SendEvent("LEAVE");  // left before the clean answer: the registration is still sent
  eng.RunUntil([&] { return server.Connections() > 0; }, 5.0);
  EXPECT_EQ(server.Connections(), 1);

  fsm::Machine& late = Enter("latebad");
  late.SendEvent("LEAVE");
  late.SendEvent("GO");  // a second entry starts a second check; the first answer still fires
  eng.RunUntil([&] { return late.ActiveStateName() == "BAD"; }, 5.0);
  EXPECT_EQ(late.ActiveStateName(), "BAD");
}

TEST_F(NickTest, AnswerForAnActionThatIsGoneIsDropped) {
  words.Reply("gonename", R"({"gone":1})");
  {
    fsm::Machine& m = Enter("gonename");
    (void)m;
    machines.clear();  // the machine and its action are destroyed before the answer
  }
  eng.RunUntil([&] { return words.hits > 0; }, 5.0);
  eng.RunFrames(10);  // the answer arrives and must not touch the destroyed action
  SUCCEED();
}

}  // namespace
}  // namespace ferrox::test
