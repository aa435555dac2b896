// Social requests tied to the signed-in player: the session under the extra
// tag, with and without --require-session, against the real server process.
#include <gtest/gtest.h>

#include "services/account/server_e2e_fixture.h"

namespace ferrox::account::testing {
namespace {

class SessionE2E : public ServerE2E {
 protected:
  // Registers and signs in; returns the account id and its live session.
  std::pair<std::uint32_t, std::string> SignedIn(const std::string& name, const std::string& nick) {
    const std::uint32_t uid = peer->NewPlayer(name, nick);
    auto login = peer->Login(name, kDigestA);
    EXPECT_EQ(login.bsuccess(), 1u);
    return {uid, login.szsession()};
  }
  int LogLinesWith(const std::string& text) const {
    std::istringstream in(Log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }
};

// Without the flag the catalogue as written still works, and each such
// request is counted in the log; a session, when sent, must be the sender's.
TEST_F(SessionE2E, OldStyleRequestsAreServedAndCountedWithoutTheFlag) {
  const auto [a, tokenA] = SignedIn("alpha001", "Alpha");
  const auto [b, tokenB] = SignedIn("bravo001", "Bravo");
  peer->Apply(a, b);
  EXPECT_FALSE(peer->LastRefusal());
  ASSERT_EQ(peer->Notices(b).aplylist_size(), 1);
  EXPECT_EQ(LogLinesWith("served without a session"), 2);
  EXPECT_EQ(LogLinesWith("2 so far"), 1);

  // b's session with a's uid: someone acting for a with a stolen uid.
  peer->UseSession(tokenB);
  peer->Chat(a, b, "sent by b as a");
  ASSERT_TRUE(peer->LastRefusal());
  EXPECT_NE(peer->LastRefusal()->find("names " + std::to_string(a)), std::string::npos) << *peer->LastRefusal();
  const auto agree = peer->Notices(b).aplylist(0);
  peer->Agree(agree.aplyid(), a, b);
  EXPECT_FALSE(peer->LastRefusal());
  EXPECT_EQ(peer->Friends(b).size(), 1u);
  peer->Chat(a, b, "again as a");
  EXPECT_TRUE(peer->LastRefusal());
  peer->UseSession(tokenA);
  EXPECT_EQ(peer->Notices(b).messagelist_size(), 0) << "read through a's session: nothing of b's";
  EXPECT_TRUE(peer->LastRefusal());
  peer->UseSession(tokenB);
  EXPECT_EQ(peer->Notices(b).messagelist_size(), 0) << "the refused chats stored nothing";
}

TEST_F(SessionE2E, UnderTheFlagEverySocialRequestNeedsTheSendersLiveSession) {
  server->Stop();
  StartServer({"--require-session"});
  const auto [a, tokenA] = SignedIn("alpha001", "Alpha");
  const auto [b, tokenB] = SignedIn("bravo001", "Bravo");
  const auto [c, tokenC] = SignedIn("charlie1", "Charlie");

  // Old-style: refused, one log line each, nothing stored.
  peer->Apply(a, b);
  ASSERT_TRUE(peer->LastRefusal());
  EXPECT_EQ(*peer->LastRefusal(), "no session");
  EXPECT_EQ(peer->Notices(b).aplylist_size(), 0);
  EXPECT_EQ(LogLinesWith("refused: no session"), 2);
  peer->UseSession("not-a-token");
  peer->Apply(a, b);
  EXPECT_EQ(peer->LastRefusal().value_or(""), "not a live session");

  peer->UseSession(tokenA);
  peer->Apply(a, b);
  EXPECT_FALSE(peer->LastRefusal());
  peer->Apply(a, c);
  peer->UseSession(tokenC);
  peer->Apply(c, b);
  peer->UseSession(tokenB);
  const auto lists = peer->Notices(b);
  ASSERT_EQ(lists.aplylist_size(), 2);
  const auto fromA = lists.aplylist(0).userid() == a ? lists.aplylist(0) : lists.aplylist(1);

  // A refusal names only the applicant: the applicant's own session cannot
  // decline for the target, nor can a third player's.
  for (const std::string& token : {tokenA, tokenC}) {
    peer->UseSession(token);
    peer->Refuse(a, fromA.aplyid());
  }
  peer->UseSession(tokenB);
  EXPECT_EQ(peer->Notices(b).aplylist_size(), 2);
  peer->UseSession(tokenA);
  EXPECT_EQ(peer->Notices(a).refuselist_size(), 0);
  peer->UseSession(tokenB);
  peer->Refuse(a, fromA.aplyid());
  EXPECT_EQ(peer->Notices(b).aplylist_size(), 1);
  peer->UseSession(tokenA);
  ASSERT_EQ(peer->Notices(a).refuselist_size(), 1);
  EXPECT_EQ(peer->Notices(a).refuselist(0).firendid(), b);

  // c's pending application to b, agreed by c for b with c's session: refused.
  peer->UseSession(tokenC);
  const auto pending = peer->Notices(c).aplylist(0);
  peer->Agree(pending.aplyid(), c, b);
  EXPECT_TRUE(peer->LastRefusal());
  EXPECT_TRUE(peer->Friends(c).empty());
}

// A registration signs the new account in: its answer carries a live
// session of that account alone, good for social requests with no login.
TEST_F(SessionE2E, RegistrationAloneOpensTheAccountsSession) {
  server->Stop();
  StartServer({"--require-session"});
  pv::S2CUpdatePlayerInfo profile;
  pv::S2CRegisterAccount answer;
  ASSERT_EQ(peer->Register("alpha001", kDigestA, &profile, &answer), 1u);
  ASSERT_TRUE(answer.has_szsession());
  const std::string token = answer.szsession();
  EXPECT_EQ(token.size(), 64u);
  const std::uint32_t a = profile.uid();
  EXPECT_EQ(profile.logincount(), 0u) << "a registration is no sign-in day";
  const auto [b, tokenB] = SignedIn("bravo001", "Bravo");

  struct Case {
    const char* what;
    std::string session;
    std::uint32_t uid, result;
  };
  const Case cases[] = {
      {"its own account", token, a, 1},
      {"another account", token, b, 2},
      {"a made-up token", std::string(64, 'f'), a, 2},
      {"another's login", tokenB, a, 2},
  };
  for (const Case& c : cases) {
    pv::C2SSessionLogin req;
    req.set_session(c.session);
    req.set_uid(c.uid);
    EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, req).result(), c.result) << c.what;
  }

  peer->UseSession(token);
  peer->Apply(a, b);
  EXPECT_FALSE(peer->LastRefusal()) << peer->LastRefusal().value_or("");
  peer->UseSession(tokenB);
  EXPECT_EQ(peer->Notices(b).aplylist_size(), 1);

  // A later login opens a session of its own; the first one stays live.
  const auto login = peer->Login("alpha001", kDigestA);
  ASSERT_EQ(login.bsuccess(), 1u);
  EXPECT_NE(login.szsession(), token);
  pv::C2SSessionLogin again;
  again.set_session(token);
  again.set_uid(a);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, again).result(), 1u);

  // A refused registration opens nothing.
  pv::S2CRegisterAccount repeat;
  EXPECT_EQ(peer->Register("alpha001", kDigestA, nullptr, &repeat), 2u);
  EXPECT_FALSE(repeat.has_szsession());
  EXPECT_EQ(Log().find(token), std::string::npos) << "the token reached the log";
}

// The message window holds 200 characters; the server stores as many and
// refuses more with a reason the client shows, whatever the script.
TEST_F(SessionE2E, ChatLimitMatchesTheWindowAndARefusalSaysSo) {
  const auto [a, tokenA] = SignedIn("alpha001", "Alpha");
  const auto [b, tokenB] = SignedIn("bravo001", "Bravo");
  peer->UseSession(tokenA);
  peer->Apply(a, b);
  peer->UseSession(tokenB);
  peer->Agree(peer->Notices(b).aplylist(0).aplyid(), a, b);
  peer->UseSession(tokenA);
  auto repeat = [](const std::string& ch, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ch;
    return s;
  };
  peer->Chat(a, b, repeat("\xE6\x88\x98", 200));  // 600 bytes
  EXPECT_FALSE(peer->LastRefusal());
  peer->Chat(a, b, repeat("\xF0\xA0\x80\x80", 200));  // beyond U+FFFF: 800 bytes
  EXPECT_FALSE(peer->LastRefusal());
  peer->Chat(a, b, repeat("\xE6\x88\x98", 201));
  ASSERT_TRUE(peer->LastRefusal());
  EXPECT_NE(peer->LastRefusal()->find("too long"), std::string::npos);
  peer->UseSession(tokenB);
  EXPECT_EQ(peer->Notices(b).messagelist_size(), 2);
}

}  // namespace
}  // namespace ferrox::account::testing
