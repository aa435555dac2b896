// Nickname registration against a stand-in word-check service (real HTTP on
// loopback) and the loopback account peer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "client/account/nick_limit_len.h"
#include "client/account/nick_sensive_action.h"
#include "client/account/sensitive_words_check.h"
#include "client/account/set_player_name.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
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
  // The handler runs on the server's own threads while the test thread steps the engine, so
  // whatever both sides touch is either atomic or guarded by m_mutex.
  WordStandIn() {
    m_server.Post("/maskword/maskwords.php", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted on arrival, before the reply is built. A test that waits for a higher count
      // therefore knows only that the request came in, and must step more frames before the client
      // has handled the answer.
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
    // Binding happens before the thread starts, so the port is already known when Url() is first
    // called. Letting the system choose the port keeps parallel test runs from colliding.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return; without it join() would wait forever. Joining here in
  // the body also matters because m_mutex and replies are declared after m_server and m_thread,
  // and so are destroyed before them.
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

// Every outcome gets its own event, and each event leads to a state of the same name, so the
// active state tells which outcome fired. FORM is the refusal made on the client, TAKEN the one
// sent by the account server.
const nlohmann::json kRegistNick{{"type", "FerroxRegistNick"},    {"successEvent", "OK"},  {"FailureEvent", "TAKEN"},
                                 {"FailureEvent_Client", "FORM"}, {"badWordEvent", "BAD"}, {"timeoutEvent", "BUSY"}};
const std::vector<std::string> kEvents{"OK", "TAKEN", "FORM", "BAD", "BUSY"};

class NickTest : public SignInTest {
 protected:
  // The base fixture goes first because the engine scene is used right after it. The word check
  // runs as a routine of TimeManager, so one must exist before any action is entered. The uid 77
  // later shows up both in the sent request and as the label text that replaces an unclean name.
  void SetUp() override {
    SignInTest::SetUp();
    eng.scene().CreateObject("Timers").AddComponent<TimeManager>();
    account::SensitiveWordsCheck::Settings().checkUrl = words.Url();
    PlayerInfoProxy::instance().uid = 77;
  }
  // Returns the state reached once the machine leaves the given one. If it never leaves, the
  // unchanged name comes back and the caller's comparison fails with a readable value.
  std::string StepWhileIn(fsm::Machine& m, const std::string& state) {
    StepUntil([&] { return m.ActiveStateName() != state; });
    return m.ActiveStateName();
  }
  // The name is set before GO because the action reads it on entry: a name that breaks the form
  // rule has already moved the machine to FORM when SendEvent returns. No frame is stepped here,
  // so a test can still act before any answer of the word check is handled.
  fsm::Machine& Enter(const std::string& nick) {
    fsm::Machine& m = Make(kRegistNick, kEvents);
    SetString(var::kPlayerName, nick);
    m.SendEvent("GO");
    return m;
  }

  // Constructed with the fixture, so its port exists by the time SetUp asks for the URL, and
  // destroyed before the base fixture's members.
  WordStandIn words;
};

TEST_F(NickTest, FormRuleRefusesBeforeAnythingIsSent) {
  // In order: three bytes, one character that is also only three bytes, a space, a hyphen and the
  // empty name. Length counts in UTF-8 bytes, with four as the minimum.
  for (const char* nick : {"abc", "\xE7\x8E\xA9", "ab cd", "ab-cd", ""}) {
    fsm::Machine& m = Enter(nick);
    EXPECT_EQ(m.ActiveStateName(), "FORM") << nick;
  }
  // A check started by mistake would need some frames to reach either server; without them both
  // zero counts would prove nothing.
  eng.RunFrames(5);
  EXPECT_EQ(words.hits, 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NickTest, CleanNameIsRegisteredAndStored) {
  fsm::Machine& m = Enter("\xE7\x8E\xA9\xE5\xAE\xB6");  // two Chinese characters: 6 bytes
  ProtocolVo::C2SNickRegister sent;
  // The account server is contacted only after the word check has come back clean, so the first
  // connection also marks the end of that check.
  StepUntil([&] { return server.Connections() > 0; });
  ASSERT_TRUE(NextRequest(C2SNickRegisterRequest::kId, sent));
  EXPECT_EQ(sent.nick(), "\xE7\x8E\xA9\xE5\xAE\xB6");
  EXPECT_EQ(sent.userid(), 77u);
  EXPECT_EQ(sent.gender(), 0u);
  EXPECT_EQ(sent.icon(), 0u);
  // Sending the request fires no event. The machine stays in Act until the server's result
  // arrives, and result 1 both fires OK and stores the nickname.
  EXPECT_EQ(m.ActiveStateName(), "Act");
  ProtocolVo::S2CNickRegister r;
  r.set_result(1);
  Deliver<S2CNickRegisterResponse>(r);
  EXPECT_EQ(m.ActiveStateName(), "OK");
  EXPECT_EQ(PlayerInfoProxy::instance().nick, "\xE7\x8E\xA9\xE5\xAE\xB6");
}

// Result 3 fires the success event as result 1 does but leaves the stored nickname alone, 2
// reports the name as taken, and 4 fires nothing. That is why nickAfter is "old" in every row.
TEST_F(NickTest, ServerResultCodes) {
  struct Case {
    std::uint32_t result;
    const char* state;
    const char* nickAfter;
  } cases[] = {{2, "TAKEN", "old"}, {3, "OK", "old"}, {4, "Act", "old"}};
  for (const auto& c : cases) {
    PlayerInfoProxy::instance().nick = "old";
    // The connection count grows over the whole test, so each case waits for it to pass its own
    // starting value and not for a fixed number.
    const int before = server.Connections();
    fsm::Machine& m = Enter("abcd");
    StepUntil([&] { return server.Connections() > before; });
    ProtocolVo::S2CNickRegister r;
    r.set_result(c.result);
    Deliver<S2CNickRegisterResponse>(r);
    EXPECT_EQ(m.ActiveStateName(), c.state) << c.result;
    EXPECT_EQ(PlayerInfoProxy::instance().nick, c.nickAfter) << c.result;
    // Ends each case outside Act, where a result that fires no event, such as 4, would leave the
    // machine.
    m.SendEvent("LEAVE");
  }
}

TEST_F(NickTest, ListedWordAndBusyServiceSendNothingToTheAccountServer) {
  words.Reply("dumbass", R"({"dumbass":1})");
  // On the wire this is "#1003:too many checks". Once the client has dropped the "#", the leading
  // 1003 marks a busy service, which is neither a clean nor a bad verdict.
  words.Reply("busyname", "1003:too many checks");
  fsm::Machine& bad = Enter("dumbass");
  EXPECT_EQ(StepWhileIn(bad, "Act"), "BAD");
  fsm::Machine& busy = Enter("busyname");
  EXPECT_EQ(StepWhileIn(busy, "Act"), "BUSY");
  eng.RunFrames(5);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NickTest, CheckAnswerArrivingAfterTheStateWasLeftStillCounts) {
  // The key in the reply differs from the nickname on purpose: a non-empty object alone makes the
  // name bad, whatever word it lists.
  words.Reply("latebad", R"({"late":1})");
  fsm::Machine& m = Enter("abcdef");
  m.SendEvent("LEAVE");  // left before the clean answer: the registration is still sent
  StepUntil([&] { return server.Connections() > 0; });
  EXPECT_EQ(server.Connections(), 1);

  fsm::Machine& late = Enter("latebad");
  late.SendEvent("LEAVE");
  late.SendEvent("GO");  // a second entry starts a second check; the first answer still fires
  StepUntil([&] { return late.ActiveStateName() == "BAD"; });
  EXPECT_EQ(late.ActiveStateName(), "BAD");
}

TEST_F(NickTest, AnswerForAnActionThatIsGoneIsDropped) {
  words.Reply("gonename", R"({"gone":1})");
  {
    fsm::Machine& m = Enter("gonename");
    // The reference m dangles once machines is cleared, so it is confined to this block.
    m.Stop();
    machines.clear();  // the machine and its action are destroyed before the answer
  }
  // Proves that the request really went out. Had the check been cancelled with the machine before
  // sending, the frames below would test nothing.
  StepUntil([&] { return words.hits > 0; });
  eng.RunFrames(10);  // the answer arrives and must not touch the destroyed action
  SUCCEED();
}

// --- the byte budget of nickname fields --------------------------------------

class NickLimitLenTest : public SignInTest {
 protected:
  // The default budget of 21 bytes holds 21 ASCII letters or 7 Chinese characters of 3 bytes each.
  engine::InputField& Field(int budget = 21) {
    engine::GameObject& o = eng.scene().CreateObject("NickInput");
    auto& field = o.AddComponent<engine::InputField>();
    o.AddComponent<account::NickLimitLen>().MessageInputMaxLength = budget;
    // Must come before any SetText: until Start has run nothing listens to the field, and text of
    // any length would stay.
    eng.Step(1.0f / 60);  // Start: the behaviour finds the field and listens
    return field;
  }
};

// The sums are 21+1=22 (undone), 20+1=21 (fits), 21+3=24 (undone), 18+4=22 (undone) and 17+4=21
// (fits). The fourth shows why a surrogate pair must go whole: a lone half counts as 3 bytes, so
// 18+3=21 would pass and leave half a character in the field.
TEST_F(NickLimitLenTest, TypingPastTheBudgetIsUndone) {
  const std::string han = "\xE7\x8E\xA9";        // 3 bytes, one code unit
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, a surrogate pair
  const struct {
    const char* what;
    std::string before, typed, after;
  } cases[] = {
      {"22nd ASCII letter", std::string(21, 'a'), "b", std::string(21, 'a')},
      {"21st ASCII letter fits", std::string(20, 'a'), "b", std::string(20, 'a') + "b"},
      {"8th Chinese character", han + han + han + han + han + han + han, han, han + han + han + han + han + han + han},
      {"a pair is removed whole", std::string(18, 'a'), emoji, std::string(18, 'a')},
      {"a pair that fits stays", std::string(17, 'a'), emoji, std::string(17, 'a') + emoji},
  };
  for (const auto& c : cases) {
    engine::InputField& f = Field();
    f.SetText(c.before);
    // Makes sure the starting text is within the budget by itself, so a difference after Type()
    // comes from the typed part alone.
    ASSERT_EQ(f.text(), c.before) << c.what;
    f.Type(c.typed);
    EXPECT_EQ(f.text(), c.after) << c.what;
  }
}

// Taking characters off the end gives 10, 9, 8 and then 5 bytes, since the last one removed is
// three bytes long. The result may thus end up below the budget of 7 but never splits a character.
TEST_F(NickLimitLenTest, PastedTextKeepsItsFirstPart) {
  engine::InputField& f = Field(7);
  f.SetText(
      "ab\xE7\x8E\xA9\xE5\xAE\xB6"
      "cd");                              // 2 + 3 + 3 + 2 = 10 bytes
  EXPECT_EQ(f.text(), "ab\xE7\x8E\xA9");  // 5 bytes: the next character would make 8
}

// --- name labels and text screening ------------------------------------------

class NickDisplayTest : public NickTest {
 protected:
  // The object is made inactive before its components are added, so SetPlayerName starts its check
  // when the test activates the label and not while it is being built.
  engine::Text& Label(const std::string& text, bool withSetPlayerName) {
    engine::GameObject& o = eng.scene().CreateObject("NameLabel");
    o.SetActive(false);
    auto& t = o.AddComponent<engine::Text>();
    t.SetText(text);
    if (withSetPlayerName) o.AddComponent<account::SetPlayerName>();
    return t;
  }
};

// A sensitive name and a busy service end the same way: the label shows the player's uid, 77 from
// SetUp. Only a clean verdict lets the name stand.
TEST_F(NickDisplayTest, SetPlayerNameShowsTheIdUnlessTheNameIsClean) {
  words.Reply("dumbass", R"({"dumbass":1})");
  words.Reply("busyname", "1003:too many checks");
  const struct {
    const char* nick;
    const char* shown;
  } cases[] = {{"cleanname", "cleanname"}, {"dumbass", "77"}, {"busyname", "77"}};
  for (const auto& c : cases) {
    PlayerInfoProxy::instance().nick = c.nick;
    // The label already holds the nickname, so for "cleanname" the expected text is there from the
    // start. Waiting for the request and three more frames gives a wrong replacement the chance to
    // appear.
    engine::Text& t = Label(c.nick, true);
    const int before = words.hits;
    t.gameObject().SetActive(true);
    StepUntil([&] { return words.hits > before; });
    eng.RunFrames(3);
    StepUntil([&] { return t.text() == c.shown; });
    EXPECT_EQ(t.text(), c.shown) << c.nick;
  }
}

// Hiding and showing the label again must cost a second request, since the verdict of the first
// showing is not reused. The exact count at the end also rules out additional checks within one
// showing.
TEST_F(NickDisplayTest, SetPlayerNameChecksAgainEachTimeTheLabelShows) {
  PlayerInfoProxy::instance().nick = "cleanname";
  engine::Text& t = Label("cleanname", true);
  for (int shown = 1; shown <= 2; ++shown) {
    t.gameObject().SetActive(true);
    EXPECT_TRUE(StepUntil([&] { return words.hits >= shown; })) << shown;
    t.gameObject().SetActive(false);
  }
  EXPECT_EQ(words.hits, 2);
}

TEST_F(NickDisplayTest, NickSensiveActionReplacesSensitiveText) {
  words.Reply("dumbass", R"({"dumbass":1})");
  engine::Text& bad = Label("dumbass", false);
  engine::Text& clean = Label("cleanname", false);
  for (engine::Text* t : {&bad, &clean}) {
    account::NickSensiveAction a;
    // The action works on the object it is pointed at, and both labels stay inactive here: the
    // replacement does not depend on the label being shown.
    a.TextObj.Set(fsm::GameObjectRef(&t->gameObject()));
    const int before = words.hits;
    a.OnEnter();
    StepUntil([&] { return words.hits > before; });
    eng.RunFrames(3);
  }
  StepUntil([&] { return bad.text() == "hahaha"; });
  EXPECT_EQ(bad.text(), "hahaha");
  EXPECT_EQ(clean.text(), "cleanname");

  account::NickSensiveAction unset;
  unset.OnEnter();  // no TextObj: nothing to check
  eng.RunFrames(5);
  // One request for each of the two labels; the action without a TextObj added none.
  EXPECT_EQ(words.hits, 2);
}

}  // namespace
}  // namespace ferrox::test
