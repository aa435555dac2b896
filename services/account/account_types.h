#pragma once
// Plain records shared by the storage layer and the request semantics. Wire
// messages are built from these in request_dispatch.cpp only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferrox::account {

using Uid = std::uint32_t;

/// Notice kinds, numbered as the wire's mail types.
enum class NoticeKind : std::uint32_t {
  Chat = 2,
  InviteGame = 4,
  ApplyFriend = 5,
  RefuseFriend = 6,
  AgreeFriend = 7,
  RemoveFriend = 8,
};

/// State of a friend application (only meaningful for ApplyFriend notices).
enum class ApplyState : std::int32_t { Pending = 0, Agreed = 1, Refused = 2, Closed = 3 };

struct AccountRecord {
  Uid uid = 0;
  std::string name;
  std::string password_hash;  // argon2id encoded string
  std::string nick;           // empty until registered
  std::uint32_t gender = 0;
  std::uint32_t icon = 0;
  std::int64_t kills = 0;
  std::int64_t kills_seq = 0;  // commit sequence at which `kills` was reached
  std::int64_t wins = 0;
  std::int64_t games = 0;
  std::int64_t login_days = 0;
  std::int64_t last_login_day = -1;
  std::int64_t locked_until = 0;  // slowed down: no attempt before this time
  std::int64_t created = 0;
};

struct Notice {
  std::uint32_t mailid = 0;
  NoticeKind kind = NoticeKind::Chat;
  Uid userid = 0;
  std::string usernick;
  Uid firendid = 0;
  std::string friendnick;
  std::uint32_t aplyid = 0;
  std::int64_t created = 0;
  std::string message;
  std::uint32_t game_type = 0;
  bool is_read = false;  // the asking player's own flag
};

struct NoticeLists {
  std::vector<Notice> apply, agree, refuse, message, invite, remove;
};

/// Appends `n` to the list of its kind; applications are listed apart (they
/// are loaded in their own order), so one here is dropped.
inline void FileNotice(NoticeLists& lists, Notice n) {
  switch (n.kind) {
    case NoticeKind::AgreeFriend:
      lists.agree.push_back(std::move(n));
      break;
    case NoticeKind::RefuseFriend:
      lists.refuse.push_back(std::move(n));
      break;
    case NoticeKind::Chat:
      lists.message.push_back(std::move(n));
      break;
    case NoticeKind::InviteGame:
      lists.invite.push_back(std::move(n));
      break;
    case NoticeKind::RemoveFriend:
      lists.remove.push_back(std::move(n));
      break;
    case NoticeKind::ApplyFriend:
      break;
  }
}

struct FriendEntry {
  Uid uid = 0;
  std::string nick;
};

/// One match result to store.
struct MatchResult {
  Uid uid = 0;
  bool win = false;
  std::uint32_t kills = 0;
  std::int64_t at = 0;
};

/// What storing a match result left behind, for the ranking.
struct MatchApplied {
  bool found = false;  // false: no such account, nothing stored
  std::string nick;
  std::int64_t kills = 0;
  std::int64_t kills_seq = 0;
};

/// A ranked player as loaded at start.
struct RankRow {
  Uid uid = 0;
  std::string nick;
  std::int64_t kills = 0;
  std::int64_t kills_seq = 0;
};

}  // namespace ferrox::account
