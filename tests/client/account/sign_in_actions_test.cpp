/*
 * Drives the sign-in actions through small state machines and checks both what reaches the
 * loopback account peer and what ends up in the player store and the script globals. A test sets
 * the input variables, sends GO to enter the action's state, hands in a server answer with
 * Deliver, and reads the outcome from the active state's name. The player store and the event bus
 * are shared singletons, so tests that run several cases reset the store or send LEAVE between
 * them. Login and registration take two steps: their answer brings the session, and the profile
 * that follows it completes the login.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "client/account/signin_fixture.h"
#include "client/core/md5.h"
#include "client/net/messages/account_messages.h"

namespace ferrox::test {
namespace {

using account::PlayerInfoProxy;
namespace var = account::var;

const nlohmann::json kLogin{
    {"type", "FerroxLoginAction"}, {"successEvent", "OK"}, {"failureEvent", "FAIL"}, {"checkEvent", "CHECK"}};
// Same event fields as the login action, so one test body can run both and pick only the variables
// by action.
const nlohmann::json kRegist{
    {"type", "FerroxRegistAction"}, {"successEvent", "OK"}, {"failureEvent", "FAIL"}, {"checkEvent", "CHECK"}};

// The names have 5 and 21 characters and one contains a space; the passwords have 4 characters or
// contain a space. Each row pairs one bad value with a good one, so the refusal can be traced to a
// single rule.
TEST_F(SignInTest, InvalidInputFiresCheckAndSendsNothing) {
  struct Case {
    const char* name;
    const char* password;
  } cases[] = {{"abcde", "secret"},
               {"abcdefghij0123456789x", "secret"},
               {"user name", "secret"},
               {"player01", "abcd"},
               {"player01", "abc de"}};
  for (const auto& action : {kLogin, kRegist}) {
    const bool login = action == kLogin;
    for (const auto& c : cases) {
      fsm::Machine& m = Make(action, {"OK", "FAIL", "CHECK"});
      SetString(login ? var::kLoginUserName : var::kRegistUserName, c.name);
      SetString(login ? var::kLoginPassword : var::kRegistPassword, c.password);
      m.SendEvent("GO");
      EXPECT_EQ(m.ActiveStateName(), "CHECK") << c.name << " / " << c.password;
    }
  }
  // A connection would be opened outside this thread, so a request sent by mistake gets a moment
  // to show up before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.Connections(), 0);
}

// The password leaves the client only as 32 upper-case hex digits of its MD5. Both actions must
// produce the same digest, or an account registered with a password could not log in with it; the
// multi-byte characters make a difference in text encoding visible.
TEST_F(SignInTest, LoginAndRegistrationSendTheSameUpperCaseDigest) {
  const std::string password =
      "\xE5\xAF\x86\xE7\xA0\x81"
      "abcde";  // two Chinese characters, five letters
  fsm::Machine& login = Make(kLogin, {"OK", "FAIL", "CHECK"});
  SetString(var::kLoginUserName, "player01");
  SetString(var::kLoginPassword, password);
  login.SendEvent("GO");
  EXPECT_EQ(login.ActiveStateName(), "Act");
  ProtocolVo::C2SAccountLogin sentLogin;
  ASSERT_TRUE(NextRequest(C2SAccountLoginRequest::kId, sentLogin));
  EXPECT_EQ(sentLogin.szaccounts(), "player01");
  EXPECT_EQ(sentLogin.szpassword(), MD5::GetMD5Hash(password));
  EXPECT_EQ(sentLogin.szpassword().size(), 32u);
  EXPECT_EQ(sentLogin.szpassword().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  login.SendEvent("LEAVE");

  // The transport takes one request at a time; let the first finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fsm::Machine& regist = Make(kRegist, {"OK", "FAIL", "CHECK"});
  SetString(var::kRegistUserName, "player02");
  SetString(var::kRegistPassword, password);
  regist.SendEvent("GO");
  ProtocolVo::C2SRegisterAccount sentRegist;
  ASSERT_TRUE(NextRequest(C2SRegisterAccountRequest::kId, sentRegist));
  EXPECT_EQ(sentRegist.szaccount(), "player02");
  EXPECT_EQ(sentRegist.szpassword(), sentLogin.szpassword());
  // Registration fills these two fields with fixed values; nothing the player entered goes into
  // them.
  EXPECT_EQ(sentRegist.serverid(), 1u);
  EXPECT_EQ(sentRegist.third(), 0u);
}

// The login answer only stores the session and leaves the machine in Act. The profile fires OK,
// and by then the store and the globals are already filled, so whatever runs on that event can
// read them.
TEST_F(SignInTest, LoginSuccessWaitsForTheProfileAndKeepsTheSession) {
  fsm::Machine& m = Make(kLogin, {"OK", "FAIL", "CHECK"});
  SetString(var::kLoginUserName, "player01");
  SetString(var::kLoginPassword, "secret");
  m.SendEvent("GO");
  ProtocolVo::S2CAccountLogin ok;
  ok.set_bsuccess(1);
  ok.set_szsession("token-123");
  Deliver<S2CAccountLoginResponse>(ok);
  EXPECT_EQ(m.ActiveStateName(), "Act");  // no event by itself
  EXPECT_EQ(PlayerInfoProxy::instance().szSession, "token-123");

  ProtocolVo::S2CUpdatePlayerInfo p;
  p.set_nick("老兵");
  p.set_uid(42);
  p.set_killplayercount(7);
  p.set_totalgamecount(10);
  p.set_wingamecount(4);
  p.set_logincount(3);
  p.set_rankid(9);
  Deliver<S2CUpdatePlayerInfoResponse>(p);
  EXPECT_EQ(m.ActiveStateName(), "OK");
  const auto& store = PlayerInfoProxy::instance();
  EXPECT_EQ(store.nick, "老兵");
  EXPECT_EQ(store.uid, 42u);
  // Losses are not sent by the server but computed as total minus won games: 10 - 4 = 6.
  EXPECT_EQ(store.losecount, 6u);
  EXPECT_EQ(account::GlobalString(runtime.Globals(), var::kPlayerName), "老兵");
  EXPECT_EQ(GlobalInt(var::kPlayerUserId), 42);
  EXPECT_EQ(GlobalInt(var::kKillCountAll), 7);
  EXPECT_EQ(GlobalInt(var::kWins), 4);
  EXPECT_EQ(GlobalInt(var::kLosses), 6);
  EXPECT_EQ(GlobalInt(var::kSignInDays), 3);
  EXPECT_EQ(GlobalInt(var::kRankId), 9);
}

// 3 - 5 wraps to 4294967294, which is 0xFFFFFFFE, and the signed script variable shows the same
// bits as -2. The uid 0x80000001 keeps its bits in the same way and reads as -2147483647.
TEST_F(SignInTest, ProfileArithmeticIsUnsigned32Bit) {
  ProtocolVo::S2CUpdatePlayerInfo p;
  p.set_totalgamecount(3);
  p.set_wingamecount(5);   // a server that reports more wins than games
  p.set_uid(0x80000001u);  // beyond the signed range
  account::UpdatePlayerInfo(runtime.Globals(), p);
  EXPECT_EQ(PlayerInfoProxy::instance().losecount, 0xFFFFFFFEu);
  EXPECT_EQ(GlobalInt(var::kLosses), -2);
  EXPECT_EQ(GlobalInt(var::kPlayerUserId), static_cast<int>(0x80000001u));
}

// Unlike registration, login fails on each of these codes, including 0 and 7. The session sent
// along with the refusal must not reach the store.
TEST_F(SignInTest, LoginRefusalFiresFailureAndLeavesTheStore) {
  for (std::uint32_t code : {0u, 2u, 7u}) {
    fsm::Machine& m = Make(kLogin, {"OK", "FAIL", "CHECK"});
    SetString(var::kLoginUserName, "player01");
    SetString(var::kLoginPassword, "secret");
    m.SendEvent("GO");
    ProtocolVo::S2CAccountLogin no;
    no.set_bsuccess(code);
    no.set_szsession("ignored");
    Deliver<S2CAccountLoginResponse>(no);
    EXPECT_EQ(m.ActiveStateName(), "FAIL") << code;
    EXPECT_EQ(PlayerInfoProxy::instance().szSession, "");
  }
}

// Only 2, 3 and 4 fire the failure event. Code 1 stays in Act as well, because a successful
// registration fires nothing by itself, and 0 and 5 are passed over without an event.
TEST_F(SignInTest, RegistrationCodesTwoToFourFailOthersWait) {
  struct Case {
    std::uint32_t code;
    const char* state;
  } cases[] = {{1, "Act"}, {2, "FAIL"}, {3, "FAIL"}, {4, "FAIL"}, {5, "Act"}, {0, "Act"}};
  for (const auto& c : cases) {
    ProtocolVo::S2CRegisterAccount r;
    r.set_bsuccess(c.code);
    fsm::Machine& m = RegistrationAnswered(r);
    EXPECT_EQ(m.ActiveStateName(), c.state) << c.code;
    // A machine left in Act would still be listening and would receive the answer meant for the
    // next case.
    m.SendEvent("LEAVE");
  }
}

// The registration's session is kept as a login's; an older server sends
// none, and a refusal's is not taken.
TEST_F(SignInTest, RegistrationKeepsTheSessionItIsGiven) {
  struct Case {
    const char* what;
    std::uint32_t code;
    // Tells a field that was never set from one set to an empty string; both must leave the held
    // session in place.
    std::optional<std::string> session;
    const char* kept;
  } cases[] = {
      {"success with a session", 1, "reg-token", "reg-token"},
      {"success from an older server", 1, std::nullopt, "held"},
      {"success with an empty session", 1, "", "held"},
      {"refusal", 2, "refused-token", "held"},
  };
  for (const auto& c : cases) {
    // Set again for each case, since the first one replaces it with its own token.
    PlayerInfoProxy::instance().szSession = "held";
    ProtocolVo::S2CRegisterAccount r;
    r.set_bsuccess(c.code);
    if (c.session) r.set_szsession(*c.session);
    fsm::Machine& m = RegistrationAnswered(r);
    EXPECT_EQ(PlayerInfoProxy::instance().szSession, c.kept) << c.what;
    m.SendEvent("LEAVE");
  }
}

TEST_F(SignInTest, SubscriptionsLastFromEnterToExit) {
  fsm::Machine& m = Make(kLogin, {"OK", "FAIL", "CHECK"});
  auto& bus = EventDispatch::instance();
  // The profile event may already have other listeners, so it is compared with this starting
  // count. The login answer is expected to have exactly one handler while the action is active and
  // none afterwards.
  const auto before = bus.HandlerCount(S2CUpdatePlayerInfoResponse::EventKey());
  SetString(var::kLoginUserName, "player01");
  SetString(var::kLoginPassword, "secret");
  m.SendEvent("GO");
  EXPECT_EQ(bus.HandlerCount(S2CAccountLoginResponse::EventKey()), 1u);
  EXPECT_EQ(bus.HandlerCount(S2CUpdatePlayerInfoResponse::EventKey()), before + 1);
  m.SendEvent("LEAVE");
  EXPECT_EQ(bus.HandlerCount(S2CAccountLoginResponse::EventKey()), 0u);
  EXPECT_EQ(bus.HandlerCount(S2CUpdatePlayerInfoResponse::EventKey()), before);

  // A profile arriving now reaches nobody.
  ProtocolVo::S2CUpdatePlayerInfo p;
  p.set_nick("nobody");
  Deliver<S2CUpdatePlayerInfoResponse>(p);
  EXPECT_EQ(m.ActiveStateName(), "Idle");
  EXPECT_EQ(PlayerInfoProxy::instance().nick, "");
}

TEST_F(SignInTest, EmptyArgumentListsAreIgnored) {
  fsm::Machine& m = Make(kLogin, {"OK", "FAIL", "CHECK"});
  SetString(var::kLoginUserName, "player01");
  SetString(var::kLoginPassword, "secret");
  m.SendEvent("GO");
  // One event comes with no argument at all, the next with a single empty value. The handlers have
  // to check both the count and the content before using an argument, and must neither crash nor
  // fire an event.
  EventDispatch::instance().SendEvent(S2CAccountLoginResponse::EventKey(), {});
  EventDispatch::instance().SendEvent(S2CUpdatePlayerInfoResponse::EventKey(), {engine::Value()});
  EXPECT_EQ(m.ActiveStateName(), "Act");
}

// The main version must be equal, while the sub version counts only if the server asks for it. So
// 3.9 against 3.1 passes without the flag and fails with it, and 4.1 fails on the main number
// alone.
TEST_F(SignInTest, VersionCheckSendsTheDeviceIdAndCompares) {
  const nlohmann::json action{{"type", "GameVersionAction"},
                              {"mainVersion", 3},
                              {"subVersion", 1},
                              {"sucessEvent", "OK"},
                              {"failureEvent", "FAIL"}};
  struct Case {
    std::uint32_t main, sub;
    bool checkSub;
    const char* state;
  } cases[] = {{3, 9, false, "OK"}, {3, 9, true, "FAIL"}, {3, 1, true, "OK"}, {4, 1, false, "FAIL"}};
  bool first = true;
  for (const auto& c : cases) {
    fsm::Machine& m = Make(action, {"OK", "FAIL"});
    m.SendEvent("GO");
    // One look at the request is enough, as the cases differ only in the server's reply.
    if (first) {
      ProtocolVo::C2SGameVersion sent;
      ASSERT_TRUE(NextRequest(C2SGameVersionRequest::kId, sent));
      EXPECT_EQ(sent.deviceid(), engine::Application::deviceUniqueIdentifier());
      EXPECT_FALSE(sent.deviceid().empty());
      first = false;
    }
    ProtocolVo::S2CGameVersionResult r;
    r.set_mainversion(c.main);
    r.set_subversion(c.sub);
    r.set_bchecksub(c.checkSub);
    Deliver<S2CGameVersionResultResponse>(r);
    EXPECT_EQ(m.ActiveStateName(), c.state) << c.main << "." << c.sub;
  }
}

// The action decides on entry from the stored nickname, so the state can be read right after GO
// with no frame or server answer in between.
TEST_F(SignInTest, CheckNickFollowsTheStoredNickname) {
  const nlohmann::json action{{"type", "FerroxCheckNick"}, {"successEvent", "HAS"}, {"failureEvent", "NONE"}};
  fsm::Machine& none = Make(action, {"HAS", "NONE"});
  none.SendEvent("GO");
  EXPECT_EQ(none.ActiveStateName(), "NONE");
  PlayerInfoProxy::instance().nick = "老兵";
  fsm::Machine& has = Make(action, {"HAS", "NONE"});
  has.SendEvent("GO");
  EXPECT_EQ(has.ActiveStateName(), "HAS");
}

TEST_F(SignInTest, ActionsAreListedInTheFerroxCategoryWithTooltips) {
  struct Case {
    const char* type;
    const char* tooltip;
  } cases[] = {{"FerroxLoginAction", "账号登录状态机"},
               {"FerroxRegistAction", "账号登录状态机"},
               {"FerroxCheckNick", "检测昵称"},
               {"GameVersionAction", ""}};
  for (const auto& c : cases) {
    const fsm::ActionInfo* info = registry.Find(c.type);
    // Must stop the test here, as the next lines read through the pointer.
    ASSERT_NE(info, nullptr) << c.type;
    EXPECT_EQ(info->category, "Ferrox->>>> Actions");
    EXPECT_EQ(info->tooltip, c.tooltip) << c.type;
  }
}

}  // namespace
}  // namespace ferrox::test
