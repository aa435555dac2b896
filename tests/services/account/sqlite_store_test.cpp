#include "services/account/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "services/account/temp_dir.h"

namespace ferrox::account {
namespace {

class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reopen();
    for (const char* name : {"alice1", "bobby2", "carol3"}) {
      Uid uid = 0;
      ASSERT_EQ(store->CreateAccount(name, "hash", 100, &uid), CreateAccountResult::Created);
      uids.push_back(uid);
    }
    a = uids[0], b = uids[1], c = uids[2];
    ASSERT_EQ(store->SetNick(a, "Alice", 0, 0, nullptr), SetNickResult::Stored);
    ASSERT_EQ(store->SetNick(b, "Bobby", 0, 0, nullptr), SetNickResult::Stored);
  }
  void Reopen() {
    store.reset();
    std::string error;
    store = SqliteStore::Open(dir.File("a.db"), &error);
    ASSERT_TRUE(store) << error;
  }
  void BefriendAB() {
    ASSERT_EQ(store->ApplyFriend(a, b, 200, limits), SocialResult::Done);
    ASSERT_EQ(store->AgreeFriend(store->Notices(b).apply.at(0).aplyid, b, 210), SocialResult::Done);
  }

  testing::TempDir dir;
  std::unique_ptr<SqliteStore> store;
  std::vector<Uid> uids;
  Uid a = 0, b = 0, c = 0;
  SocialLimits limits;
};

TEST_F(SqliteStoreTest, DataSurvivesReopenAndSchemaIsNotReapplied) {
  Reopen();
  auto rec = store->FindByName("alice1");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->nick, "Alice");
  EXPECT_EQ(store->CreateAccount("alice1", "x", 1, nullptr), CreateAccountResult::NameTaken);
}

TEST_F(SqliteStoreTest, RefusesADatabaseFromANewerServer) {
  store.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("a.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string error;
  EXPECT_FALSE(SqliteStore::Open(dir.File("a.db"), &error));
  EXPECT_NE(error.find("newer"), std::string::npos);
}

TEST_F(SqliteStoreTest, NicknameCodes) {
  EXPECT_EQ(store->SetNick(a, "Other", 0, 0, nullptr), SetNickResult::AlreadyHasNick);
  EXPECT_EQ(store->SetNick(c, "Alice", 0, 0, nullptr), SetNickResult::NickTaken);
  EXPECT_EQ(store->SetNick(9999, "Nobody", 0, 0, nullptr), SetNickResult::NoAccount);
  AccountRecord after;
  EXPECT_EQ(store->SetNick(c, "Carol", 2, 0, &after), SetNickResult::Stored);
  EXPECT_EQ(after.nick, "Carol");
  EXPECT_EQ(after.gender, 2u);
}

TEST_F(SqliteStoreTest, ApplicationRules) {
  struct Step {
    Uid from, to;
    SocialResult want;
  };
  const Step steps[] = {
      {a, a, SocialResult::Self}, {a, 9999, SocialResult::NoAccount}, {9999, a, SocialResult::NoAccount},
      {a, b, SocialResult::Done}, {a, b, SocialResult::Duplicate},    {b, a, SocialResult::Done},
  };
  for (const Step& s : steps)
    EXPECT_EQ(store->ApplyFriend(s.from, s.to, 300, limits), s.want) << s.from << "->" << s.to;
  // b agrees to a's application; b's own application to a is settled with it.
  auto b_lists = store->Notices(b);
  ASSERT_EQ(b_lists.apply.size(), 2u);
  EXPECT_EQ(b_lists.apply[0].userid, a);                                                        // addressed to b first
  EXPECT_EQ(b_lists.apply[1].userid, b);                                                        // then the one b sent
  EXPECT_EQ(store->AgreeFriend(b_lists.apply[0].aplyid, a, 310), SocialResult::NoApplication);  // not a's to agree
  EXPECT_EQ(store->AgreeFriend(b_lists.apply[0].aplyid, b, 310), SocialResult::Done);
  EXPECT_EQ(store->AgreeFriend(b_lists.apply[0].aplyid, b, 311), SocialResult::NoApplication);  // no longer pending
  EXPECT_TRUE(store->Notices(a).apply.empty());
  EXPECT_TRUE(store->Notices(b).apply.empty());
  EXPECT_EQ(store->ApplyFriend(a, b, 320, limits), SocialResult::AlreadyFriends);
  ASSERT_EQ(store->Friends(a).size(), 1u);
  EXPECT_EQ(store->Friends(b).at(0).uid, a);
}

TEST_F(SqliteStoreTest, PendingApplicationsPerSenderAreCapped) {
  limits.max_pending_applications = 3;
  std::vector<Uid> targets;
  for (int i = 0; i < 4; ++i) {
    Uid uid = 0;
    store->CreateAccount("target" + std::to_string(i), "h", 1, &uid);
    targets.push_back(uid);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store->ApplyFriend(c, targets[i], 1, limits), SocialResult::Done);
  EXPECT_EQ(store->ApplyFriend(c, targets[3], 1, limits), SocialResult::TooManyPending);
  // A refusal frees a slot.
  auto pending = store->Notices(targets[0]).apply;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(store->RefuseFriend(pending[0].aplyid, a, 0, 2), SocialResult::NoApplication);  // a is not the applicant
  // Only the target refuses: the applicant cannot decline their own application.
  EXPECT_EQ(store->RefuseFriend(pending[0].aplyid, c, c, 2), SocialResult::NoApplication);
  EXPECT_EQ(store->RefuseFriend(pending[0].aplyid, c, targets[0], 2), SocialResult::Done);
  EXPECT_EQ(store->ApplyFriend(c, targets[3], 3, limits), SocialResult::Done);
}

TEST_F(SqliteStoreTest, NoticeOrientationReadFlagsAndOrder) {
  BefriendAB();
  ASSERT_EQ(store->SendNotice(NoticeKind::Chat, a, b, "first", 0, 300), SocialResult::Done);
  ASSERT_EQ(store->SendNotice(NoticeKind::Chat, b, a, "second", 0, 400), SocialResult::Done);
  ASSERT_EQ(store->SendNotice(NoticeKind::InviteGame, a, b, "room-7", 2, 500), SocialResult::Done);
  EXPECT_EQ(store->SendNotice(NoticeKind::Chat, a, c, "stranger", 0, 600), SocialResult::NotFriends);

  auto la = store->Notices(a), lb = store->Notices(b);
  ASSERT_EQ(la.agree.size(), 1u);
  EXPECT_EQ(la.agree[0].userid, a);  // the applicant, also in the agreement
  EXPECT_EQ(la.agree[0].firendid, b);
  EXPECT_EQ(la.agree[0].friendnick, "Bobby");
  EXPECT_FALSE(la.agree[0].is_read);  // b acted; a has not read it
  EXPECT_TRUE(lb.agree[0].is_read);
  ASSERT_EQ(la.message.size(), 2u);
  EXPECT_EQ(la.message[0].message, "second");  // newest first
  EXPECT_EQ(la.message[0].userid, b);
  EXPECT_FALSE(la.message[0].is_read);
  EXPECT_TRUE(la.message[1].is_read);  // a wrote it
  ASSERT_EQ(lb.invite.size(), 1u);
  EXPECT_EQ(lb.invite[0].message, "room-7");
  EXPECT_EQ(lb.invite[0].game_type, 2u);

  // Reading and removing touch the asking player's side only.
  const std::uint32_t mail = lb.invite[0].mailid;
  EXPECT_FALSE(store->MarkRead(c, mail));
  EXPECT_TRUE(store->MarkRead(b, mail));
  EXPECT_TRUE(store->Notices(b).invite[0].is_read);
  EXPECT_TRUE(store->RemoveNotice(b, mail));
  EXPECT_TRUE(store->Notices(b).invite.empty());
  EXPECT_EQ(store->Notices(a).invite.size(), 1u);
  EXPECT_FALSE(store->RemoveNotice(c, la.message[0].mailid));

  // Removal: mutual, with a notice oriented remover -> removed.
  EXPECT_EQ(store->RemoveFriend(b, a, 700), SocialResult::Done);
  EXPECT_TRUE(store->Friends(a).empty());
  EXPECT_TRUE(store->Friends(b).empty());
  EXPECT_EQ(store->RemoveFriend(b, a, 701), SocialResult::NotFriends);
  auto removal = store->Notices(a).remove;
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0].userid, b);
  EXPECT_EQ(removal[0].firendid, a);
  // Never listed to the removed player, so stored read: unread, it would
  // light their new-notices marker for good.
  EXPECT_TRUE(removal[0].is_read);
  EXPECT_TRUE(store->Notices(b).remove[0].is_read);
}

// Removing a pending application from the list ends it, without a notice, so
// either side may apply again and it no longer counts as pending.
TEST_F(SqliteStoreTest, RemovingAPendingApplicationEndsIt) {
  for (Uid remover : {b, a}) {
    ASSERT_EQ(store->ApplyFriend(a, b, 200, limits), SocialResult::Done) << remover;
    const auto apply = store->Notices(b).apply.at(0);
    ASSERT_TRUE(store->RemoveNotice(remover, apply.mailid)) << remover;
    EXPECT_TRUE(store->Notices(b).apply.empty()) << remover;
    EXPECT_EQ(store->AgreeFriend(apply.aplyid, b, 210), SocialResult::NoApplication) << remover;
    EXPECT_TRUE(store->Notices(a).refuse.empty()) << remover;  // declined without a notice
  }
  ASSERT_EQ(store->ApplyFriend(a, b, 220, limits), SocialResult::Done);
  ASSERT_EQ(store->AgreeFriend(store->Notices(b).apply.at(0).aplyid, b, 230), SocialResult::Done);
  EXPECT_EQ(store->Friends(a).size(), 1u);
}

TEST_F(SqliteStoreTest, ResultsBatchIsAppliedAndSequenced) {
  std::int64_t seq = 10;
  std::vector<MatchApplied> applied;
  const MatchResult batch[] = {{a, true, 3, 1}, {9999, true, 5, 1}, {b, false, 0, 1}, {a, false, 2, 1}};
  ASSERT_TRUE(store->ApplyResults(batch, &seq, &applied));
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_TRUE(applied[0].found);
  EXPECT_FALSE(applied[1].found);
  EXPECT_EQ(applied[3].kills, 5);
  EXPECT_EQ(applied[3].kills_seq, 12);  // two results added kills
  EXPECT_EQ(applied[2].kills_seq, 0);   // no kills: the old sequence stays
  EXPECT_EQ(seq, 12);
  Reopen();
  auto rec = store->FindById(a);
  EXPECT_EQ(rec->games, 2);
  EXPECT_EQ(rec->wins, 1);
  EXPECT_EQ(rec->kills, 5);
  EXPECT_EQ(store->MaxKillsSeq(), 12);
  EXPECT_EQ(store->LoadRanking().size(), 2u);  // c has no nickname
}

// A finished read must not keep its snapshot: a pinned snapshot stops every
// checkpoint and the WAL file grows for as long as the server runs.
TEST_F(SqliteStoreTest, ReadsLeaveNoSnapshotThatBlocksCheckpoints) {
  std::int64_t seq = 0;
  std::vector<MatchApplied> applied;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store->FindByName("alice1"));
    ASSERT_TRUE(store->FindById(b));
    EXPECT_EQ(store->FindSession("no-such-token", 1), 0u);
    store->MaxKillsSeq();
    const MatchResult r[] = {{a, true, 1, 1}};
    ASSERT_TRUE(store->ApplyResults(r, &seq, &applied));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("a.db").c_str(), &db), SQLITE_OK);
  // The first read tells this connection that the file is in WAL mode.
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM accounts", nullptr, nullptr, nullptr), SQLITE_OK);
  int log = -1, done = -1;
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_GT(log, 0);
  EXPECT_EQ(done, log) << "a reader of the store still holds an old snapshot";
}

// Pending applications are what agree and refuse act on: a long history of
// other notices must not push them out of the answer.
TEST_F(SqliteStoreTest, PendingApplicationsSurviveALongNoticeHistory) {
  BefriendAB();
  Uid d = 0, e = 0;
  ASSERT_EQ(store->CreateAccount("dave44", "h", 1, &d), CreateAccountResult::Created);
  ASSERT_EQ(store->CreateAccount("erin55", "h", 1, &e), CreateAccountResult::Created);
  ASSERT_EQ(store->ApplyFriend(b, e, 230, limits), SocialResult::Done);  // sent by b, oldest of all
  ASSERT_EQ(store->ApplyFriend(c, b, 250, limits), SocialResult::Done);
  ASSERT_EQ(store->ApplyFriend(d, b, 240, limits), SocialResult::Done);  // stored later, made earlier
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("a.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1500; ++i) {
      std::string sql =
          "INSERT INTO notices(kind, userid, firendid, created, message, user_read, friend_read) "
          "VALUES(2, " +
          std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(300 + i) + ", 'hi', 1, 0)";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto lb = store->Notices(b);
  ASSERT_EQ(lb.apply.size(), 3u);
  EXPECT_EQ(lb.apply[0].userid, d);  // addressed to b, oldest first
  EXPECT_EQ(lb.apply[1].userid, c);
  EXPECT_EQ(lb.apply[2].firendid, e);  // then the one b sent
  EXPECT_FALSE(lb.message.empty());
  EXPECT_EQ(lb.message[0].created, 300 + 1499);   // newest first
  ASSERT_EQ(store->Notices(c).apply.size(), 1u);  // and the sender still sees it
}

}  // namespace
}  // namespace ferrox::account
