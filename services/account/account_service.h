#pragma once
// The account server's semantics, independent of the wire: registration,
// sign-in with lock-out and sessions, nicknames, match results with the kill
// ranking, friends and notices. Methods block (hashing, storage) and are
// thread-safe; the server calls them from its worker pools.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/account/account_store.h"
#include "services/account/clock.h"
#include "services/account/password_hasher.h"
#include "services/account/rank_index.h"

namespace ferrox::account {

struct ServiceConfig {
  std::uint32_t main_version = 1;
  std::uint32_t sub_version = 0;
  bool check_sub = false;
  int lock_threshold = 10;          // failed logins from one address ...
  std::int64_t lock_window = 600;   // ... within this many seconds ...
  std::int64_t lock_seconds = 600;  // ... lock the account for that address this long
  int slow_threshold = 100;         // failed logins from everywhere within the window ...
  std::int64_t slow_seconds = 2;    // ... then at most one attempt at the account this often
  std::int64_t session_ttl = 86400;
  SocialLimits social;
};

/// Result codes as the wire carries them.
namespace codes {
constexpr std::uint32_t kLoginSuccess = 1, kLoginFailure = 2;
constexpr std::uint32_t kRegisterSuccess = 1, kRegisterRepeat = 2, kRegisterFailure = 3, kRegisterNameError = 4;
constexpr std::uint32_t kNickSuccess = 1, kNickTaken = 2, kNickHasOne = 3, kNickRefused = 0;
}  // namespace codes

struct Profile {
  AccountRecord account;
  std::uint32_t place = 0;
};

struct RegisterOutcome {
  std::uint32_t code = codes::kRegisterFailure;
  std::string token;               // set on success, as a login's; never logged
  std::optional<Profile> profile;  // set on success
  std::string why;                 // for the log
};

struct LoginOutcome {
  std::uint32_t code = codes::kLoginFailure;
  std::string token;               // set on success; never logged
  std::optional<Profile> profile;  // set on success
  std::string why;
};

struct NickOutcome {
  std::uint32_t code = codes::kNickRefused;
  std::string why;
};

class AccountService {
 public:
  AccountService(AccountStore& store, RankIndex& ranking, const PasswordHasher& hasher, const Clock& clock,
                 ServiceConfig config);
  ~AccountService();
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  /// Rebuilds the ranking from the store; call once before serving.
  void LoadRanking();
  /// The commit sequence the next kill-adding result continues from.
  std::int64_t LastKillsSeq() const { return m_last_seq; }

  const ServiceConfig& Config() const { return m_config; }

  RegisterOutcome Register(const std::string& name, const std::string& digest);
  /// `source` is the peer's address: failures lock the account for that
  /// address only; many failures from everywhere slow every attempt down.
  LoginOutcome Login(const std::string& name, const std::string& digest, const std::string& source = {});
  NickOutcome RegisterNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon);
  /// True when `token` is a live session of `uid`.
  bool CheckSession(const std::string& token, Uid uid);
  /// The account whose live session `token` is, or 0.
  Uid SessionOwner(const std::string& token);

  /// Stores a batch of results in one transaction and moves the players in the
  /// ranking; `places[i]` is the new place of results[i] (0: unknown or
  /// unranked player). `stored[i]`, when asked for, is false for a result
  /// naming no account (nothing stored for it). Only one thread may call this
  /// (the committer). Throws StoreError, storing nothing, when the database fails.
  void ApplyResults(std::span<const MatchResult> results, std::vector<std::uint32_t>* places,
                    std::vector<bool>* stored = nullptr);

  std::uint32_t PlaceOf(Uid uid) const { return m_ranking.PlaceOf(uid); }
  std::vector<RankEntry> RankPage(std::uint32_t page) const { return m_ranking.Page(page); }

  SocialResult ApplyFriend(Uid self, Uid target);
  SocialResult AgreeFriend(std::uint32_t apply_id, Uid self);
  /// `refuser` 0: the request does not say who sends it.
  SocialResult RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser = 0);
  SocialResult RemoveFriend(Uid self, Uid friend_id);
  /// Chat of at most kMaxChatChars characters of valid UTF-8, between friends.
  SocialResult Chat(Uid self, Uid friend_id, const std::string& text);
  SocialResult Invite(Uid self, Uid friend_id, const std::string& room, std::uint32_t game_type);
  bool MarkRead(Uid self, std::uint32_t mailid) { return m_store.MarkRead(self, mailid); }
  bool RemoveNotice(Uid self, std::uint32_t mailid) { return m_store.RemoveNotice(self, mailid); }
  std::vector<FriendEntry> Friends(Uid self) { return m_store.Friends(self); }
  NoticeLists Notices(Uid self) { return m_store.Notices(self); }

  /// Current profile with its ranking place, or nullopt.
  std::optional<Profile> GetProfile(Uid uid);

 private:
  Profile MakeProfile(AccountRecord rec) const;

  AccountStore& m_store;
  RankIndex& m_ranking;
  const PasswordHasher& m_hasher;
  const Clock& m_clock;
  ServiceConfig m_config;
  std::int64_t m_last_seq = 0;
};

const char* SocialResultName(SocialResult r);

}  // namespace ferrox::account
