/*
 * Drives AccountService directly over a new SQLite file, a cheap Argon2id hasher and a clock that
 * moves only when a test moves it, with no socket or server process. Calls go through the service,
 * and their effects are read back from its result codes, from Notices, PlaceOf and GetProfile, or
 * from the store itself. Time limits are therefore tested to the exact second without sleeping.
 * Within a test the steps build on each other: accounts, friendships, failure counts and the
 * ranking carry over from one call to the next.
 */
#include "services/account/account_service.h"

#include <gtest/gtest.h>

#include "services/account/sqlite_store.h"
#include "services/account/temp_dir.h"

namespace ferrox::account {
namespace {

// Both have the digest form that registration accepts, so a login with kWrong fails for being the
// wrong password and not for being malformed.
const std::string kDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";
const std::string kWrong = "00000000000000000000000000000000";

// Members are destroyed in reverse order: the service goes before the clock, hasher, store and
// ranking it was built from, and dir, which holds the database file, goes last. Keep that order
// when adding members.
class AccountServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store = SqliteStore::Open(dir.File("s.db"), &error);
    // A fatal failure here skips the test body and keeps the next line from dereferencing a null
    // store.
    ASSERT_TRUE(store) << error;
    service = std::make_unique<AccountService>(*store, ranking, hasher, clock, ServiceConfig{});
    service->LoadRanking();
  }
  // Uses EXPECT because ASSERT needs a function returning void. A failed registration thus returns
  // 0 and the test carries on with that uid.
  Uid Register(const std::string& name) {
    auto o = service->Register(name, kDigest);
    EXPECT_EQ(o.code, codes::kRegisterSuccess) << o.why;
    return o.profile ? o.profile->account.uid : 0;
  }

  testing::TempDir dir;
  // 2023-11-14 22:13:20 UTC, 6400 seconds before the midnight that the login day test sets.
  ManualClock clock{1'700'000'000};
  // Cheap cost: these tests are about the rules, not the hash.
  PasswordHasher hasher{"pepper-for-tests-0123456789", HashCost{1, 64 * 1024}};
  std::unique_ptr<SqliteStore> store;
  RankIndex ranking;
  std::unique_ptr<AccountService> service;
};

TEST_F(AccountServiceTest, RegistrationCodes) {
  struct Case {
    std::string name, digest;
    std::uint32_t code;
  };
  // Rows run in order on one store: the second gets the repeat code only because the first created
  // player1.
  const Case cases[] = {
      {"player1", kDigest, codes::kRegisterSuccess},
      {"player1", kDigest, codes::kRegisterRepeat},
      {"bad name", kDigest, codes::kRegisterNameError},
      {"short", kDigest, codes::kRegisterNameError},
      {"player2", "plaintext-password", codes::kRegisterFailure},
      {"bad name", "plaintext", codes::kRegisterNameError},  // the name is checked first
  };
  for (const Case& c : cases) EXPECT_EQ(service->Register(c.name, c.digest).code, c.code) << c.name << " " << c.digest;
  auto fresh = service->Register("player3", kDigest);
  ASSERT_TRUE(fresh.profile);
  EXPECT_TRUE(fresh.profile->account.nick.empty());
  // Registering opens a session but counts as no login day, and without a nickname the account has
  // no place, shown as 0.
  EXPECT_EQ(fresh.profile->account.login_days, 0);
  EXPECT_EQ(fresh.profile->place, 0u);
  // Signed in by the registration itself, as a login would.
  EXPECT_EQ(fresh.token.size(), 64u);
  EXPECT_TRUE(service->CheckSession(fresh.token, fresh.profile->account.uid));
  EXPECT_TRUE(service->Register("player3", kDigest).token.empty()) << "a refused registration opens no session";
}

TEST_F(AccountServiceTest, PasswordIsStoredAsPepperedArgon2id) {
  Uid uid = Register("player1");
  auto rec = store->FindById(uid);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(rec->password_hash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(rec->password_hash.find(kDigest), std::string::npos);
  // Another pepper cannot verify it.
  PasswordHasher other("another-pepper-0123456789abcdef", HashCost{1, 64 * 1024});
  // The same cost and digest verify with the original pepper, so the failure below comes from the
  // pepper alone.
  EXPECT_TRUE(hasher.Verify(kDigest, rec->password_hash));
  EXPECT_FALSE(other.Verify(kDigest, rec->password_hash));
}

TEST_F(AccountServiceTest, LoginCodesProfileAndSession) {
  Uid uid = Register("player1");
  EXPECT_EQ(service->Login("player1", kWrong).code, codes::kLoginFailure);
  // An unknown name gets the same code as a wrong password, so the code does not reveal which
  // names exist.
  EXPECT_EQ(service->Login("nobody99", kDigest).code, codes::kLoginFailure);
  auto ok = service->Login("player1", kDigest);
  ASSERT_EQ(ok.code, codes::kLoginSuccess);
  ASSERT_TRUE(ok.profile);
  EXPECT_EQ(ok.profile->account.uid, uid);
  EXPECT_EQ(ok.token.size(), 64u);
  EXPECT_TRUE(service->CheckSession(ok.token, uid));
  EXPECT_FALSE(service->CheckSession(ok.token, uid + 1));
  EXPECT_FALSE(service->CheckSession("forged", uid));
  // At 86399 seconds the session is live, at 86400 it is not. The check in between does not extend
  // it, or the last one would still pass.
  clock.Advance(86400 - 1);
  EXPECT_TRUE(service->CheckSession(ok.token, uid));
  clock.Advance(1);
  EXPECT_FALSE(service->CheckSession(ok.token, uid));  // 24 h and gone
}

TEST_F(AccountServiceTest, LoginCountIsDistinctUtcDays) {
  Register("player1");
  clock.Set(1'700'006'400);  // 2023-11-15 00:00:00 UTC
  // The first login makes it 1, so the registration before it added nothing.
  EXPECT_EQ(service->Login("player1", kDigest).profile->account.login_days, 1);
  clock.Advance(23 * 3600);  // same UTC day
  EXPECT_EQ(service->Login("player1", kDigest).profile->account.login_days, 1);
  clock.Advance(3600);  // next day, one hour later
  EXPECT_EQ(service->Login("player1", kDigest).profile->account.login_days, 2);
  // Ten days pass but only one has a login, so the count rises by one.
  clock.Advance(10 * 86400);
  EXPECT_EQ(service->Login("player1", kDigest).profile->account.login_days, 3);
}

TEST_F(AccountServiceTest, TenFailuresInTenMinutesLockForTenMinutes) {
  Register("player1");
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(service->Login("player1", kWrong).code, codes::kLoginFailure);
    clock.Advance(60);
  }
  EXPECT_EQ(service->Login("player1", kDigest).code, codes::kLoginSuccess);  // success clears the count
  // Counting from the first failure of this loop, the ten fall at 0, 59, up to 531 seconds, inside
  // the 600 second window. The clock then stands at 590.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(service->Login("player1", kWrong).code, codes::kLoginFailure);
    clock.Advance(59);
  }
  // The right password is refused too, with the code of a wrong one; only why tells them apart.
  auto locked = service->Login("player1", kDigest);
  EXPECT_EQ(locked.code, codes::kLoginFailure);
  EXPECT_EQ(locked.why, "locked out");
  EXPECT_TRUE(locked.token.empty());
  // The lock runs from the tenth failure, 59 seconds ago. 540 more make 599, still locked, and one
  // more makes 600. The refused tries in between do not prolong it.
  clock.Advance(600 - 59 - 1);
  EXPECT_EQ(service->Login("player1", kDigest).code, codes::kLoginFailure);
  clock.Advance(1);
  EXPECT_EQ(service->Login("player1", kDigest).code, codes::kLoginSuccess);
}

TEST_F(AccountServiceTest, FailuresSpreadBeyondTheWindowDoNotLock) {
  Register("player1");
  // Failures at 0, 70, up to 560 put nine in a window; the tenth comes at 630, when the first has
  // expired.
  for (int i = 0; i < 15; ++i) {
    service->Login("player1", kWrong);
    clock.Advance(70);  // never 10 within 600 s
  }
  EXPECT_EQ(service->Login("player1", kDigest).code, codes::kLoginSuccess);
}

// Failures lock the account for the address they came from; failures from
// everywhere past a higher limit slow every attempt down, never stop it.
TEST_F(AccountServiceTest, LockOutIsPerAddressAndManyAddressesOnlySlowTheAccount) {
  // Low limits let a few calls reach the slowdown. The replacement service uses the same store and
  // ranking.
  ServiceConfig config;
  config.slow_threshold = 20;
  config.slow_seconds = 2;
  service = std::make_unique<AccountService>(*store, ranking, hasher, clock, config);
  Register("player1");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(service->Login("player1", kWrong, "10.0.0.1").code, codes::kLoginFailure);
  EXPECT_EQ(service->Login("player1", kDigest, "10.0.0.1").why, "locked out");
  EXPECT_EQ(service->Login("player1", kDigest, "10.0.0.2").code, codes::kLoginSuccess);
  // 20 failures from four addresses, five each: none is locked, the account is slowed.
  for (int a = 3; a <= 6; ++a)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(service->Login("player1", kWrong, "10.0.0." + std::to_string(a)).code, codes::kLoginFailure);
  // This address has no failures of its own and sends the right password, so only the account-wide
  // count can refuse it.
  auto slowed = service->Login("player1", kDigest, "10.0.0.7");
  EXPECT_EQ(slowed.code, codes::kLoginFailure);
  EXPECT_EQ(slowed.why, "slowed down: too many failures from everywhere");
  clock.Advance(2);
  EXPECT_EQ(service->Login("player1", kDigest, "10.0.0.7").code, codes::kLoginSuccess);
  EXPECT_EQ(service->Login("player1", kDigest, "10.0.0.1").why, "locked out");  // still, for that address
}

// Chats are limited by characters as the message window counts them (code
// points, its input field's characterLimit), not bytes: a full window of any
// script is stored, one character more is not.
TEST_F(AccountServiceTest, ChatLimitCountsCharactersNotBytes) {
  Uid a = Register("player1");
  Uid b = Register("player2");
  // Chat accepts text only between friends, so the friendship must exist before the limit can be
  // tested.
  ASSERT_EQ(service->ApplyFriend(a, b), SocialResult::Done);
  ASSERT_EQ(service->AgreeFriend(service->Notices(b).apply.at(0).aplyid, b), SocialResult::Done);
  auto repeat = [](const std::string& ch, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += ch;
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    SocialResult want;
  };
  // Characters beyond U+FFFF take two UTF-16 units each: 200 of them would count as 400 in units,
  // yet must pass.
  const Case cases[] = {
      {"200 Chinese characters, a full window (600 bytes)", repeat("\xE6\x88\x98", 200), SocialResult::Done},
      {"201 Chinese characters", repeat("\xE6\x88\x98", 201), SocialResult::BadText},
      {"200 letters beyond U+FFFF (800 bytes)", repeat("\xF0\xA0\x80\x80", 200), SocialResult::Done},
      {"201 letters beyond U+FFFF", repeat("\xF0\xA0\x80\x80", 201), SocialResult::BadText},
      {"200 ASCII letters", std::string(200, 'x'), SocialResult::Done},
      {"201 ASCII letters", std::string(201, 'x'), SocialResult::BadText},
  };
  for (const Case& c : cases) EXPECT_EQ(service->Chat(a, b, c.text), c.want) << c.what;
  // Only the three accepted rows are stored, in sending order. Reading twice also shows that
  // Notices leaves messages in place.
  EXPECT_EQ(service->Notices(b).message.size(), 3u);
  EXPECT_EQ(service->Notices(b).message.at(1).message, repeat("\xF0\xA0\x80\x80", 200));
}

TEST_F(AccountServiceTest, NicknameCodesAndRanking) {
  Uid a = Register("player1");
  Uid b = Register("player2");
  EXPECT_EQ(service->RegisterNick(a, "ab", 0, 0).code, codes::kNickRefused);
  EXPECT_EQ(service->RegisterNick(a, "Alpha", 0, 0).code, codes::kNickSuccess);
  EXPECT_EQ(service->RegisterNick(a, "Again", 0, 0).code, codes::kNickHasOne);
  EXPECT_EQ(service->RegisterNick(b, "Alpha", 0, 0).code, codes::kNickTaken);
  EXPECT_EQ(service->RegisterNick(b, "has space", 0, 0).code, codes::kNickRefused);
  // No account has this uid, and the answer is an ordinary refusal.
  EXPECT_EQ(service->RegisterNick(777, "Ghost", 0, 0).code, codes::kNickRefused);
  EXPECT_EQ(service->PlaceOf(a), 1u);
  EXPECT_EQ(service->PlaceOf(b), 0u);  // no nickname, not ranked

  // b plays before registering a nickname: the kills count once it is ranked.
  std::vector<std::uint32_t> places;
  const MatchResult r1[] = {{b, true, 4, 0}};
  service->ApplyResults(r1, &places);
  EXPECT_EQ(places[0], 0u);
  EXPECT_EQ(service->RegisterNick(b, "Bravo", 0, 0).code, codes::kNickSuccess);
  EXPECT_EQ(service->PlaceOf(b), 1u);
  // One batch for the same player: the first result brings the 4 kills, the second a win without
  // kills. places is refilled by each call, one entry per result.
  const MatchResult r2[] = {{a, false, 4, 0}, {a, true, 0, 0}};
  service->ApplyResults(r2, &places);
  EXPECT_EQ(places[0], 2u);  // a tied b at 4 but reached it later
  EXPECT_EQ(places[1], 2u);

  // The ranking is rebuilt identically from the database.
  RankIndex rebuilt;
  // A second service with an empty index of its own. The tie must come out the same way, so its
  // order has to be recoverable from the store.
  AccountService again(*store, rebuilt, hasher, clock, ServiceConfig{});
  again.LoadRanking();
  EXPECT_EQ(again.PlaceOf(b), 1u);
  EXPECT_EQ(again.PlaceOf(a), 2u);
  auto profile = again.GetProfile(a);
  EXPECT_EQ(profile->account.games, 2);
  EXPECT_EQ(profile->account.wins, 1);
  EXPECT_EQ(profile->account.kills, 4);
}

TEST_F(AccountServiceTest, ChatAndInviteOnlyBetweenFriendsWithinLimits) {
  Uid a = Register("player1");
  Uid b = Register("player2");
  EXPECT_EQ(service->Chat(a, b, "hi"), SocialResult::NotFriends);
  EXPECT_EQ(service->Invite(a, b, "room", 1), SocialResult::NotFriends);
  ASSERT_EQ(service->ApplyFriend(a, b), SocialResult::Done);
  ASSERT_EQ(service->AgreeFriend(service->Notices(b).apply.at(0).aplyid, b), SocialResult::Done);
  EXPECT_EQ(service->Chat(a, b, std::string(200, 'x')), SocialResult::Done);
  EXPECT_EQ(service->Chat(a, b, std::string(201, 'x')), SocialResult::BadText);
  // Neither byte can occur in valid UTF-8, so the text is refused despite its length.
  EXPECT_EQ(service->Chat(a, b, "\xFF\xFE"), SocialResult::BadText);
  // a applied and b agreed, yet b may invite: the friendship holds in both directions.
  EXPECT_EQ(service->Invite(b, a, "room-1", 3), SocialResult::Done);
  EXPECT_EQ(service->Notices(b).message.size(), 1u);
  EXPECT_EQ(service->Notices(a).invite.size(), 1u);
}

}  // namespace
}  // namespace ferrox::account
