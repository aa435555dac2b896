#pragma once
// The embedded store: one SQLite file in WAL mode with synchronous=FULL, so a
// commit is on disk before it returns. Schema migrations run on open. All SQL
// is parameterised. One connection, serialised by a mutex.
//
// The implementation is split at its seams: sqlite_store.cpp holds the SQLite
// plumbing (statements, the lock, transactions, migrations),
// sqlite_accounts.cpp accounts, sessions and match results,
// sqlite_social.cpp friends and notices.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/account/account_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ferrox::account {

class SqliteStore final : public AccountStore {
 public:
  /// Opens (creating when missing) and migrates the database at `path`.
  /// Returns null and fills `error` on failure.
  static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string* error);
  ~SqliteStore() override;

  CreateAccountResult CreateAccount(const std::string& name, const std::string& password_hash, std::int64_t now,
                                    Uid* uid_out) override;
  std::optional<AccountRecord> FindByName(const std::string& name) override;
  std::optional<AccountRecord> FindById(Uid uid) override;
  SetNickResult SetNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon,
                        AccountRecord* after) override;
  LoginFailure RecordLoginFailure(Uid uid, const std::string& address, std::int64_t now,
                                  const LockPolicy& policy) override;
  std::int64_t LockedUntil(Uid uid, const std::string& address, std::int64_t now) override;
  AccountRecord RecordLoginSuccess(Uid uid, std::int64_t now, const std::string& token_hash,
                                   std::int64_t expires) override;
  void OpenSession(Uid uid, std::int64_t now, const std::string& token_hash, std::int64_t expires) override;
  Uid FindSession(const std::string& token_hash, std::int64_t now) override;
  bool ApplyResults(std::span<const MatchResult> results, std::int64_t* next_seq,
                    std::vector<MatchApplied>* applied) override;
  std::vector<RankRow> LoadRanking() override;
  std::int64_t MaxKillsSeq() override;
  SocialResult ApplyFriend(Uid from, Uid to, std::int64_t now, const SocialLimits& limits) override;
  SocialResult AgreeFriend(std::uint32_t apply_id, Uid agreer, std::int64_t now) override;
  SocialResult RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser, std::int64_t now) override;
  SocialResult RemoveFriend(Uid remover, Uid removed, std::int64_t now) override;
  SocialResult SendNotice(NoticeKind kind, Uid from, Uid to, const std::string& text, std::uint32_t game_type,
                          std::int64_t now) override;
  bool MarkRead(Uid reader, std::uint32_t mailid) override;
  bool RemoveNotice(Uid remover, std::uint32_t mailid) override;
  std::vector<FriendEntry> Friends(Uid uid) override;
  NoticeLists Notices(Uid uid) override;

  /// Bulk insert for the seeding tool: `count` accounts with nicknames and
  /// kill totals from `kills_of(i)`, in transactions of `batch` rows.
  void SeedAccounts(std::uint32_t count, const std::string& password_hash, std::int64_t (*kills_of)(std::uint32_t),
                    std::int64_t now);

  class Stmt;
  /// Holds the store's lock for its lifetime. Helpers that touch the
  /// connection take one as proof, and check that it is this store's lock,
  /// held by the calling thread.
  class Locked;

 private:
  explicit SqliteStore(sqlite3* db);
  bool Migrate(std::string* error);
  /// Aborts unless `lock` is this store's lock held by the calling thread.
  void Require(const Locked& lock) const;
  Stmt& Prepare(const Locked& lock, const char* sql);
  bool AccountExists(const Locked& lock, Uid uid);
  void StoreSession(const Locked& lock, Uid uid, std::int64_t now, const std::string& token_hash, std::int64_t expires);
  bool AreFriends(const Locked& lock, Uid a, Uid b);
  void MakeFriends(const Locked& lock, Uid a, Uid b);
  enum class Side { Applicant, Target };
  /// Moves the pending application `apply_id`, of which `who` is the `side`
  /// and `other_side` (0: anyone) the other, to state `to`; returns the other
  /// side, or 0 when there is no such pending application.
  Uid SettleApplication(const Locked& lock, std::uint32_t apply_id, Uid who, Side side, ApplyState to, Uid other_side);
  std::int64_t InsertNotice(const Locked& lock, NoticeKind kind, Uid userid, Uid firendid, std::uint32_t aplyid,
                            const std::string& text, std::uint32_t game_type, std::int64_t now, bool user_read,
                            bool friend_read, ApplyState state);

  sqlite3* m_db;
  std::mutex m_mu;
  std::atomic<std::thread::id> m_holder{};  // thread holding m_mu, for Require
  std::unordered_map<const char*, std::unique_ptr<Stmt>> m_stmts;
  std::vector<Stmt*> m_used;  // statements stepped under the current lock
};

}  // namespace ferrox::account
