#pragma once
// The networked store: PostgreSQL through libpq, for deployments where
// several account servers share one database. Every method is one
// transaction; COMMIT returns once the database has made it durable (the
// server's default synchronous_commit), so an answered result is stored.
// Schema migrations run on open, under an advisory lock so that servers
// starting together migrate once. All SQL is parameterised.
//
// Ranking across processes: every commit that moves a ranked player (a
// result with kills, a new nickname) sends a notification on one channel in
// the same transaction; each server LISTENs and applies them to its
// in-memory index, so a result reported through one server shows in every
// other's ranking as soon as the notification arrives (milliseconds), and
// look-ups stay O(log N) in memory. After a lost listening connection the
// ranking is read again whole, since notifications may have been missed.
//
// The implementation: pg_store.cpp the plumbing (pool, transactions,
// migrations, listener), pg_accounts.cpp accounts, sessions and results,
// pg_social.cpp friends and notices.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/account/account_store.h"

namespace ferrox::account {

class PgStore final : public AccountStore {
 public:
  /// Connects to `url` (postgresql://...) and migrates. Returns null and
  /// fills `error` on failure. `max_connections`: the pool's size.
  static std::unique_ptr<PgStore> Open(const std::string& url, std::string* error, int max_connections = 16);
  ~PgStore() override;

  /// True for a --db value that names a PostgreSQL database.
  static bool IsUrl(const std::string& db);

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
  void WatchRanking(std::function<void(const RankRow&)> changed, std::function<void()> reload) override;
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

  /// Bulk insert for the seeding tool, as SqliteStore::SeedAccounts.
  void SeedAccounts(std::uint32_t count, const std::string& password_hash, std::int64_t (*kills_of)(std::uint32_t),
                    std::int64_t now);

  class Conn;    // one pooled connection, checked out for one method
  class Result;  // one query's rows

 private:
  PgStore(std::string url, int max_connections);
  bool Migrate(std::string* error);
  std::unique_ptr<Conn> Acquire();
  void Release(std::unique_ptr<Conn> c);
  void Listen();

  std::string m_url;
  int m_max;
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<std::unique_ptr<Conn>> m_free;
  int m_open = 0;

  std::function<void(const RankRow&)> m_changed;
  std::function<void()> m_reload;
  std::atomic<bool> m_stop{false};
  std::thread m_listener;

  friend class PooledConn;
};

/// The notification channel of ranking changes.
inline constexpr const char* kRankingChannel = "ferrox_ranking";

}  // namespace ferrox::account
