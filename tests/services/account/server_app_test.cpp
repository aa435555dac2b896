// The assembled server in-process with a manual clock: lock-out and session
// expiry over the wire without waiting for real minutes to pass.
#include "services/account/server_app.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "services/account/account_peer.h"
#include "services/account/temp_dir.h"

namespace ferrox::account::testing {
namespace {

// Members are destroyed in reverse order: the peer goes first, then the server, while the clock
// and the folder it uses are still there.
class ServerAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions o;
    // Port 0 lets the system choose a free port, which the peer then learns from Port().
    o.listen = "127.0.0.1:0";
    o.db = dir.File("app.db");
    o.log_file = dir.File("app.log");
    o.io_threads = 2;
    o.hash_threads = 2;
    std::string error;
    app = ServerApp::Create(o, clock, &error);
    ASSERT_TRUE(app) << error;
    app->Start();
    peer = std::make_unique<AccountPeer>(app->Port());
  }

  TempDir dir;
  ManualClock clock{1'750'000'000};
  std::unique_ptr<ServerApp> app;
  std::unique_ptr<AccountPeer> peer;
};

// Taking the first failure as second 0, the tenth falls at 270 and the loop leaves the clock at
// 300. The later tries come at 300, 869 and 870, and only the last is 600 seconds after the tenth
// failure. The two refused tries in between must not extend the lock.
TEST_F(ServerAppTest, LockOutAfterTenFailuresForTenMinutes) {
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(peer->Login("soldier1", kDigestB).bsuccess(), 2u);
    clock.Advance(30);
  }
  EXPECT_EQ(peer->Login("soldier1", kDigestA).bsuccess(), 2u);  // right password, still locked
  clock.Advance(600 - 30 - 1);                                  // ten minutes from the tenth failure
  EXPECT_EQ(peer->Login("soldier1", kDigestA).bsuccess(), 2u);
  clock.Advance(1);
  auto ok = peer->Login("soldier1", kDigestA);
  EXPECT_EQ(ok.bsuccess(), 1u);
  // Another account is never affected.
  ASSERT_EQ(peer->Register("soldier2", kDigestA), 1u);
  EXPECT_EQ(peer->Login("soldier2", kDigestA).bsuccess(), 1u);
}

TEST_F(ServerAppTest, SessionTokenLastsTwentyFourHours) {
  pv::S2CUpdatePlayerInfo profile;
  ASSERT_EQ(peer->Register("soldier1", kDigestA, &profile), 1u);
  auto ok = peer->Login("soldier1", kDigestA);
  ASSERT_EQ(ok.bsuccess(), 1u);
  pv::C2SSessionLogin req;
  req.set_session(ok.szsession());
  req.set_uid(profile.uid());
  // The clock has not moved since the login, so this is the last second of the token's life. One
  // second later, at 86400, the same request must be refused.
  clock.Advance(86399);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, req).result(), 1u);
  clock.Advance(1);
  EXPECT_EQ(peer->Ask<pv::S2CSessionLogin>(0xFD01, req).result(), 2u);
}

TEST_F(ServerAppTest, LoginCountFollowsUtcDays) {
  ASSERT_EQ(peer->Register("soldier1", kDigestA), 1u);
  pv::S2CUpdatePlayerInfo profile;
  // This is an exact multiple of 86400 and lies 32000 seconds after the fixture's start, so
  // registration happened on the previous UTC day. The next login is at 23:59:59 of the same day
  // and leaves the count at 1; one more second crosses midnight and makes it 2.
  clock.Set(1'750'032'000);  // 00:00 UTC
  peer->Login("soldier1", kDigestA, &profile);
  EXPECT_EQ(profile.logincount(), 1u);
  clock.Advance(86399);
  peer->Login("soldier1", kDigestA, &profile);
  EXPECT_EQ(profile.logincount(), 1u);
  clock.Advance(1);
  peer->Login("soldier1", kDigestA, &profile);
  EXPECT_EQ(profile.logincount(), 2u);
}

// Start-up refuses what it cannot serve with, and says why.
TEST(ServerAppStart, BadSettingsAreClearErrors) {
  TempDir dir;
  {
    // Four bytes are fewer than the 16 a pepper needs. The file is closed before the cases run, so
    // the text has been flushed by then.
    std::FILE* f = std::fopen(dir.File("short.pepper").c_str(), "w");
    std::fputs("tiny", f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    // The last field is a fragment that must occur in the error message, so a start-up that fails
    // for a different reason does not pass.
    std::string listen, db, pepper, log, expect;
  };
  // Each row breaks one setting and keeps the others usable, and rows that name a database use
  // separate files, so no case depends on what an earlier one left behind.
  const Case cases[] = {
      {"listen without port", "127.0.0.1", dir.File("a.db"), "", "", "--listen"},
      {"listen port too big", "127.0.0.1:70000", dir.File("a.db"), "", "", "--listen"},
      {"no database", "127.0.0.1:0", "", "", "", "--db"},
      {"database in a missing folder", "127.0.0.1:0", dir.File("none/a.db"), "", "", "cannot open"},
      {"short pepper", "127.0.0.1:0", dir.File("b.db"), dir.File("short.pepper"), "", "fewer than 16"},
      {"log in a missing folder", "127.0.0.1:0", dir.File("c.db"), "", dir.File("none/x.log"), "log file"},
      {"address not local", "192.0.2.1:0", dir.File("d.db"), "", "", "cannot listen"},
  };
  ManualClock clock;
  for (const Case& c : cases) {
    AppOptions o;
    o.listen = c.listen;
    o.db = c.db;
    o.pepper_file = c.pepper;
    o.log_file = c.log;
    o.io_threads = 1;
    o.hash_threads = 1;
    std::string error;
    EXPECT_FALSE(ServerApp::Create(o, clock, &error)) << c.what;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace ferrox::account::testing
