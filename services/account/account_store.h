#pragma once
// Storage behind the account server's semantics. Every method is one atomic
// unit; implementations must be thread-safe. SQLite is the embedded default
// (sqlite_store.h); a networked database can implement the same interface.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/account/account_types.h"

namespace ferrox::account {

enum class CreateAccountResult { Created, NameTaken };
enum class SetNickResult { Stored, AlreadyHasNick, NickTaken, NoAccount };

/// Outcome of a friend-application, agree, refuse, remove, chat or invite write.
enum class SocialResult {
  Done,
  NoAccount,  // sender or target unknown
  Self,       // target is the sender
  AlreadyFriends,
  NotFriends,
  Duplicate,       // a pending application from the sender already exists
  TooManyPending,  // the sender has the maximum of pending applications
  NoApplication,   // no pending application with that id for that player
  BadText,         // chat or room text too long or not UTF-8
};

/// When failed logins lock or slow an account.
struct LockPolicy {
  int threshold = 10;  // failures from one address within `window` lock the account for it
  std::int64_t window = 600;
  std::int64_t lock_seconds = 600;
  int slow_threshold = 100;  // failures from everywhere within `window` slow the account
  std::int64_t slow_seconds = 2;
};

enum class LoginFailure { Counted, AddressLocked, AccountSlowed };

struct SocialLimits {
  int max_pending_applications = 50;
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  // Accounts.
  virtual CreateAccountResult CreateAccount(const std::string& name, const std::string& password_hash, std::int64_t now,
                                            Uid* uid_out) = 0;
  virtual std::optional<AccountRecord> FindByName(const std::string& name) = 0;
  virtual std::optional<AccountRecord> FindById(Uid uid) = 0;
  virtual SetNickResult SetNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon,
                                AccountRecord* after) = 0;

  // Sign-in bookkeeping.
  /// Records a failed login from `address` at `now`. When `threshold` failures
  /// from that address fall within `window`, locks the account for that
  /// address until now + `lock_seconds`; when `slow_threshold` failures from
  /// all addresses do, sets the account's locked_until to now + `slow_seconds`.
  virtual LoginFailure RecordLoginFailure(Uid uid, const std::string& address, std::int64_t now,
                                          const LockPolicy& policy) = 0;
  /// Until when `uid` is locked for `address` (0 or a time <= now: not locked).
  virtual std::int64_t LockedUntil(Uid uid, const std::string& address, std::int64_t now) = 0;
  /// Clears failures, counts the UTC day of `now` once, stores the session
  /// token hash; returns the updated record.
  virtual AccountRecord RecordLoginSuccess(Uid uid, std::int64_t now, const std::string& token_hash,
                                           std::int64_t expires) = 0;
  /// Stores a session token hash for `uid` until `expires`, as a login does,
  /// without counting a sign-in day.
  virtual void OpenSession(Uid uid, std::int64_t now, const std::string& token_hash, std::int64_t expires) = 0;
  /// Account id of a session token hash that is valid at `now`, or 0.
  virtual Uid FindSession(const std::string& token_hash, std::int64_t now) = 0;

  // Match results.
  /// Stores all results in one durable transaction; `next_seq` is advanced
  /// once per result that adds kills. On failure nothing is stored and false
  /// is returned.
  virtual bool ApplyResults(std::span<const MatchResult> results, std::int64_t* next_seq,
                            std::vector<MatchApplied>* applied) = 0;
  /// Players with a nickname, for rebuilding the ranking.
  virtual std::vector<RankRow> LoadRanking() = 0;
  virtual std::int64_t MaxKillsSeq() = 0;
  /// For a store several servers share: `changed` gets each ranked player
  /// whose kills or nickname any server committed, `reload` is called when
  /// changes may have been missed (the whole ranking is to be read again),
  /// first once the watch is in place. Both run on a thread of the store's.
  /// Empty functions stop the watch, returning once no call is running. A
  /// store only one server uses leaves this as it is.
  virtual void WatchRanking(std::function<void(const RankRow&)> changed, std::function<void()> reload) {
    (void)changed;
    (void)reload;
  }

  // Friends and notices.
  virtual SocialResult ApplyFriend(Uid from, Uid to, std::int64_t now, const SocialLimits& limits) = 0;
  /// `agreer` must be the applicant's target.
  virtual SocialResult AgreeFriend(std::uint32_t apply_id, Uid agreer, std::int64_t now) = 0;
  /// `applicant` must be the application's applicant and `refuser`, unless 0
  /// (a request that does not say who sends it), its target.
  virtual SocialResult RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser, std::int64_t now) = 0;
  virtual SocialResult RemoveFriend(Uid remover, Uid removed, std::int64_t now) = 0;
  virtual SocialResult SendNotice(NoticeKind kind, Uid from, Uid to, const std::string& text, std::uint32_t game_type,
                                  std::int64_t now) = 0;
  /// Sets `reader`'s own read flag; false when the notice does not involve them.
  virtual bool MarkRead(Uid reader, std::uint32_t mailid) = 0;
  /// Hides the notice for `remover` only; a pending application ends (as
  /// declined, without a notice). False when it does not involve them.
  virtual bool RemoveNotice(Uid remover, std::uint32_t mailid) = 0;
  virtual std::vector<FriendEntry> Friends(Uid uid) = 0;
  virtual NoticeLists Notices(Uid uid) = 0;
};

}  // namespace ferrox::account
