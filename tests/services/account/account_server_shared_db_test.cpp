// Two server processes on one PostgreSQL database: what one stores, the
// other serves, and a result reported through one moves the other's ranking.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "services/account/server_e2e_fixture.h"

namespace ferrox::account::testing {
namespace {

class SharedDatabase : public ServerE2E {
 protected:
  void SetUp() override {
    if (!UsesPostgres()) GTEST_SKIP() << "one database for several servers needs PostgreSQL";
    ServerE2E::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    other = Launch({}, dir.File("other.log"));
    ASSERT_NE(other->Port(), 0) << other->FirstLine() << "\n" << Log("other.log");
    otherPeer = std::make_unique<AccountPeer>(other->Port());
  }
  // Waits (bounded, generously for a loaded machine) until `done` holds; prints how long it took.
  template <class Fn>
  bool Eventually(const char* what, Fn done) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      if (done()) {
        std::printf("%s after %.0f ms\n", what,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::unique_ptr<ServerProcess> other;
  std::unique_ptr<AccountPeer> otherPeer;
};

TEST_F(SharedDatabase, AnAccountMadeOnOneServerBefriendsAndChatsThroughTheOther) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  auto login = otherPeer->Login("alpha001", kDigestA);
  ASSERT_EQ(login.bsuccess(), 1u) << "the account and its password hash are the database's, not the server's";
  const std::uint32_t b = otherPeer->NewPlayer("bravo001", "Bravo");
  EXPECT_EQ(peer->Register("bravo001", kDigestA), 2u) << "the name is taken on both";
  EXPECT_EQ(peer->Nick(a, "Bravo"), 3u);  // a has a nickname already

  // A session from one server is good on the other.
  otherPeer->UseSession(login.szsession());
  otherPeer->Apply(a, b);
  EXPECT_FALSE(otherPeer->LastRefusal());
  const auto app = peer->Notices(b).aplylist(0);
  peer->Agree(app.aplyid(), a, b);
  EXPECT_EQ(otherPeer->Friends(a).size(), 1u);
  otherPeer->Chat(a, b, "through the other server");
  ASSERT_EQ(peer->Notices(b).messagelist_size(), 1);
  EXPECT_EQ(peer->Notices(b).messagelist(0).message(), "through the other server");
}

TEST_F(SharedDatabase, AResultThroughOneServerMovesTheOthersRanking) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = otherPeer->NewPlayer("bravo001", "Bravo");
  ASSERT_TRUE(Eventually("a nickname registered on one server ranked on the other",
                         [&] { return otherPeer->Place(a) != 0 && peer->Place(b) != 0; }));
  EXPECT_EQ(peer->Result(a, true, 5), 1u);
  ASSERT_TRUE(Eventually("a result shown on the other server", [&] { return otherPeer->Place(a) == 1; }));
  EXPECT_EQ(otherPeer->Place(b), 2u);
  // b ties a through the other server, later: a keeps the first place on both.
  EXPECT_EQ(otherPeer->Result(b, true, 5), 2u);
  ASSERT_TRUE(Eventually("the tie on the first server", [&] {
    const auto page = peer->Page(1);
    return page.size() == 2 && page[1].killcount() == 5;
  }));
  for (const AccountPeer* p : {peer.get(), otherPeer.get()}) {
    const auto page = p->Page(1);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].nick(), "Alpha");
    EXPECT_EQ(page[1].nick(), "Bravo");
  }
  // A result answered through one server is committed: killed at once, the other still has it.
  EXPECT_EQ(peer->Result(b, true, 1), 1u);
  server->Stop(SIGKILL);
  ASSERT_TRUE(Eventually("the answered result on the other server", [&] { return otherPeer->Place(b) == 1; }));
  StartServer();
  EXPECT_EQ(peer->Place(b), 1u) << "a restarted server reads the ranking from the database";
}

// The database drops the servers' listening connections (a restart, a
// network cut): each server listens again and reads the ranking whole, so a
// result committed meanwhile still shows everywhere.
TEST_F(SharedDatabase, AfterALostListeningConnectionTheRankingIsReadAgain) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = otherPeer->NewPlayer("bravo001", "Bravo");
  ASSERT_TRUE(Eventually("both ranked on both", [&] { return otherPeer->Place(a) != 0 && peer->Place(b) != 0; }));
  const std::string listeners =
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname=current_database() AND "
      "query LIKE 'LISTEN%'";
  ASSERT_EQ(pg->Run(listeners), 2) << "each server listens on a connection of its own";
  EXPECT_EQ(peer->Result(a, true, 3), 1u);
  ASSERT_TRUE(Eventually("the result after the lost connection", [&] { return otherPeer->Place(a) == 1; }));
  EXPECT_TRUE(Eventually("both listening again", [&] {
    return pg->Run("SELECT 1 FROM pg_stat_activity WHERE datname=current_database() AND query LIKE 'LISTEN%'") == 2;
  }));
  EXPECT_EQ(otherPeer->Result(b, true, 7), 1u);
  ASSERT_TRUE(Eventually("a result through the other server afterwards", [&] { return peer->Place(b) == 1; }));
  EXPECT_EQ(peer->Place(a), 2u);
}

}  // namespace
}  // namespace ferrox::account::testing
