/*
 * Stores friendships and the notices players send each other. A friendship is two rows, one per
 * direction, while a notice is one row shared by both parties, userid and firendid, each with its
 * own read and removed flags. A friend application is itself a notice that starts Pending and
 * leaves that state when it is agreed to, refused, closed or removed. Helpers that take a Locked
 * run inside their caller's lock and transaction, so a check and the write that depends on it
 * cannot be split by another writer.
 */
#include "services/account/sqlite_plumbing.h"
#include "services/account/sqlite_store.h"

// Friends and notices.
namespace ferrox::account {

namespace {
// Most recent notices loaded per player; older ones cannot fit one reply anyway.
constexpr int kNoticeLoadLimit = 1000;
}  // namespace

bool SqliteStore::AccountExists(const Locked& lock, Uid uid) {
  Require(lock);
  auto& s = Prepare(lock, "SELECT 1 FROM accounts WHERE uid=?");
  s.Bind(uid);
  return s.Step();
}

// Looks at one direction only, which is enough because MakeFriends and RemoveFriend always write
// or delete both rows.
bool SqliteStore::AreFriends(const Locked& lock, Uid a, Uid b) {
  Require(lock);
  auto& s = Prepare(lock, "SELECT 1 FROM friends WHERE uid=? AND friend=?");
  s.Bind(a).Bind(b);
  return s.Step();
}

// Call it inside a transaction so that both rows land together. A pair already present is skipped
// through UNIQUE(uid, friend).
void SqliteStore::MakeFriends(const Locked& lock, Uid a, Uid b) {
  Require(lock);
  Prepare(lock, "INSERT OR IGNORE INTO friends(uid, friend) VALUES(?,?)").Bind(a).Bind(b).Run();
  Prepare(lock, "INSERT OR IGNORE INTO friends(uid, friend) VALUES(?,?)").Bind(b).Bind(a).Run();
}

// Returns the new mailid. user_read belongs to the userid side and friend_read to the firendid
// side, so callers pass true for the party who caused the notice. The binds follow the column
// list, in which the time comes before the text.
std::int64_t SqliteStore::InsertNotice(const Locked& lock, NoticeKind kind, Uid userid, Uid firendid,
                                       std::uint32_t aplyid, const std::string& text, std::uint32_t game_type,
                                       std::int64_t now, bool user_read, bool friend_read, ApplyState state) {
  Prepare(lock,
          "INSERT INTO notices(kind, userid, firendid, aplyid, created, message, game_type, state, "
          "user_read, friend_read) VALUES(?,?,?,?,?,?,?,?,?,?)")
      .Bind(kind)
      .Bind(userid)
      .Bind(firendid)
      .Bind(aplyid)
      .Bind(now)
      .Bind(text)
      .Bind(game_type)
      .Bind(state)
      .Bind(user_read ? 1 : 0)
      .Bind(friend_read ? 1 : 0)
      .Run();
  return sqlite3_last_insert_rowid(lock.Db());
}

// All checks and the insert share one immediate transaction, so two equal applications at once
// cannot both pass the duplicate check.
SocialResult SqliteStore::ApplyFriend(Uid from, Uid to, std::int64_t now, const SocialLimits& limits) {
  if (from == to) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(lock);
  if (!AccountExists(lock, from) || !AccountExists(lock, to)) return SocialResult::NoAccount;
  if (AreFriends(lock, from, to)) return SocialResult::AlreadyFriends;
  // Looks in this direction only. If the other player has already applied, both applications may
  // be pending, and AgreeFriend closes the one left over.
  auto& dup = Prepare(lock, "SELECT 1 FROM notices WHERE kind=? AND state=? AND userid=? AND firendid=?");
  dup.Bind(NoticeKind::ApplyFriend).Bind(ApplyState::Pending).Bind(from).Bind(to);
  if (dup.Step()) return SocialResult::Duplicate;
  auto& pending = Prepare(lock, "SELECT COUNT(*) FROM notices WHERE kind=? AND state=? AND userid=?");
  pending.Bind(NoticeKind::ApplyFriend).Bind(ApplyState::Pending).Bind(from);
  // The count leaves out the application being made: with a limit of 50, the fiftieth goes in
  // while 49 are pending and the next is turned down.
  if (pending.Step() && pending.Int(0) >= limits.max_pending_applications) return SocialResult::TooManyPending;
  std::int64_t id =
      InsertNotice(lock, NoticeKind::ApplyFriend, from, to, 0, "", 0, now, true, false, ApplyState::Pending);
  // The mailid is known only after the insert. An application carries its own id in aplyid, and
  // the agree or refuse notice that answers it later carries the same id.
  Prepare(lock, "UPDATE notices SET aplyid=mailid WHERE mailid=?").Bind(id).Run();
  tx.Commit();
  return SocialResult::Done;
}

// Moves one pending application to a final state and returns the other party's uid. Returns 0 if
// the id is unknown, the application is already settled, or who is not the party on the given
// side. The caller must hold a transaction, as lookup and update are separate statements.
Uid SqliteStore::SettleApplication(const Locked& lock, std::uint32_t apply_id, Uid who, Side side, ApplyState to,
                                   Uid other_side) {
  Require(lock);
  // Side::Target means who received the application and Side::Applicant that who sent it. An
  // other_side of 0 accepts anyone; another value must match the row as well.
  auto& app = Prepare(lock, side == Side::Target ? "SELECT userid FROM notices WHERE mailid=?1 AND kind=?2 AND "
                                                   "state=?3 AND firendid=?4 AND (?5=0 OR userid=?5)"
                                                 : "SELECT firendid FROM notices WHERE mailid=?1 AND kind=?2 AND "
                                                   "state=?3 AND userid=?4 AND (?5=0 OR firendid=?5)");
  app.Bind(apply_id).Bind(NoticeKind::ApplyFriend).Bind(ApplyState::Pending).Bind(who).Bind(other_side);
  if (!app.Step()) return 0;
  const Uid other = static_cast<Uid>(app.Int(0));
  // The uid is copied out first, since a reset statement no longer has a row to read.
  app.Reset();
  Prepare(lock, "UPDATE notices SET state=? WHERE mailid=?").Bind(to).Bind(apply_id).Run();
  return other;
}

// Only the player who received the application can agree to it. Settling it, closing leftovers,
// adding the friendship and telling the applicant commit as one.
SocialResult SqliteStore::AgreeFriend(std::uint32_t apply_id, Uid agreer, std::int64_t now) {
  Locked lock(*this);
  Transaction tx(lock);
  const Uid applicant = SettleApplication(lock, apply_id, agreer, Side::Target, ApplyState::Agreed, 0);
  if (!applicant) return SocialResult::NoApplication;
  // Friends now: any other pending application between the two is settled too.
  Prepare(lock,
          "UPDATE notices SET state=?3 WHERE kind=?4 AND state=?5 AND "
          "((userid=?1 AND firendid=?2) OR (userid=?2 AND firendid=?1))")
      .Bind(applicant)
      .Bind(agreer)
      .Bind(ApplyState::Closed)
      .Bind(NoticeKind::ApplyFriend)
      .Bind(ApplyState::Pending)
      .Run();
  MakeFriends(lock, applicant, agreer);
  // Addressed with the applicant as userid and unread on that side; the agreer already knows, so
  // that side is marked read.
  InsertNotice(lock, NoticeKind::AgreeFriend, applicant, agreer, apply_id, "", 0, now, false, true, ApplyState::Agreed);
  tx.Commit();
  return SocialResult::Done;
}

// Looks the application up from the applicant's side, with a non-zero refuser having to match its
// target. The applicant may apply again afterwards, because only Pending rows count as duplicates.
SocialResult SqliteStore::RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser, std::int64_t now) {
  Locked lock(*this);
  Transaction tx(lock);
  const Uid target = SettleApplication(lock, apply_id, applicant, Side::Applicant, ApplyState::Refused, refuser);
  if (!target) return SocialResult::NoApplication;
  InsertNotice(lock, NoticeKind::RefuseFriend, applicant, target, apply_id, "", 0, now, false, true,
               ApplyState::Refused);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult SqliteStore::RemoveFriend(Uid remover, Uid removed, std::int64_t now) {
  if (remover == removed) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(lock);
  if (!AreFriends(lock, remover, removed)) return SocialResult::NotFriends;
  // Both directions go in one statement; a row left behind would make AreFriends answer
  // differently depending on who asks.
  Prepare(lock, "DELETE FROM friends WHERE (uid=?1 AND friend=?2) OR (uid=?2 AND friend=?1)")
      .Bind(remover)
      .Bind(removed)
      .Run();
  // Read for the removed player: that copy is never listed to them, so unread it
  // would light their new-notices marker for good.
  InsertNotice(lock, NoticeKind::RemoveFriend, remover, removed, 0, "", 0, now, true, true, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

// Delivers only between friends. The row starts as Closed because there is nothing to agree to or
// refuse.
SocialResult SqliteStore::SendNotice(NoticeKind kind, Uid from, Uid to, const std::string& text,
                                     std::uint32_t game_type, std::int64_t now) {
  if (from == to) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(lock);
  if (!AreFriends(lock, from, to)) return SocialResult::NotFriends;
  InsertNotice(lock, kind, from, to, 0, text, game_type, now, true, false, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

// Sets only the reader's own flag and leaves the other party's alone. Returns false if the notice
// does not exist or the reader is not part of it.
bool SqliteStore::MarkRead(Uid reader, std::uint32_t mailid) {
  Locked lock(*this);
  Prepare(lock,
          "UPDATE notices SET user_read=CASE WHEN userid=?1 THEN 1 ELSE user_read END, "
          "friend_read=CASE WHEN firendid=?1 THEN 1 ELSE friend_read END "
          "WHERE mailid=?2 AND (userid=?1 OR firendid=?1)")
      .Bind(reader)
      .Bind(mailid)
      .Run();
  // SQLite counts matched rows even when the value stays the same, so marking a notice twice
  // returns true both times.
  return sqlite3_changes(lock.Db()) > 0;
}

// Hides the notice from one party instead of deleting it, so the other party can still see their
// copy.
bool SqliteStore::RemoveNotice(Uid remover, std::uint32_t mailid) {
  Locked lock(*this);
  Transaction tx(lock);
  Prepare(lock,
          "UPDATE notices SET user_removed=CASE WHEN userid=?1 THEN 1 ELSE user_removed END, "
          "friend_removed=CASE WHEN firendid=?1 THEN 1 ELSE friend_removed END "
          "WHERE mailid=?2 AND (userid=?1 OR firendid=?1)")
      .Bind(remover)
      .Bind(mailid)
      .Run();
  // Has to be read before the next UPDATE, which replaces the change count.
  if (sqlite3_changes(lock.Db()) == 0) return false;
  // A pending application removed from the list ends, declined without a
  // notice: hidden but pending, it would block every later one between the two.
  Prepare(lock, "UPDATE notices SET state=? WHERE mailid=? AND kind=? AND state=?")
      .Bind(ApplyState::Refused)
      .Bind(mailid)
      .Bind(NoticeKind::ApplyFriend)
      .Bind(ApplyState::Pending)
      .Run();
  tx.Commit();
  return true;
}

// Ordered by row id, so the oldest friendship comes first.
std::vector<FriendEntry> SqliteStore::Friends(Uid uid) {
  Locked lock(*this);
  std::vector<FriendEntry> out;
  auto& s = Prepare(lock,
                    "SELECT f.friend, COALESCE(a.nick,'') FROM friends f JOIN accounts a ON a.uid=f.friend "
                    "WHERE f.uid=? ORDER BY f.id");
  s.Bind(uid);
  while (s.Step()) out.push_back({static_cast<Uid>(s.Int(0)), s.Text(1)});
  return out;
}

// Builds the lists from two queries: pending applications, then all other kinds. Applications that
// are no longer pending match neither, so they drop out of the lists for both players.
NoticeLists SqliteStore::Notices(Uid uid) {
  Locked lock(*this);
  // Reads columns by position and must stay in step with the SELECT list in NOTICE_QUERY.
  auto read = [](Stmt& s) {
    Notice n;
    n.mailid = static_cast<std::uint32_t>(s.Int(0));
    n.kind = static_cast<NoticeKind>(s.Int(1));
    n.userid = static_cast<Uid>(s.Int(2));
    n.usernick = s.Text(3);
    n.firendid = static_cast<Uid>(s.Int(4));
    n.friendnick = s.Text(5);
    n.aplyid = static_cast<std::uint32_t>(s.Int(6));
    n.created = s.Int(7);
    n.message = s.Text(8);
    n.game_type = static_cast<std::uint32_t>(s.Int(9));
    n.is_read = s.Int(10) != 0;
    return n;
  };
// Both queries share ?1 for the player and ?2 for the limit, leaving ?3 onwards for the WHERE
// argument. The CASE picks the read flag of the side the player is on, and each side's removed
// flag hides the notice from that side only.
#define NOTICE_QUERY(WHERE, ORDER)                                                                                     \
  "SELECT n.mailid, n.kind, n.userid, COALESCE(a.nick,''), n.firendid, COALESCE(b.nick,''), "                          \
  "n.aplyid, n.created, n.message, n.game_type, "                                                                      \
  "CASE WHEN n.userid=?1 THEN n.user_read ELSE n.friend_read END "                                                     \
  "FROM notices n LEFT JOIN accounts a ON a.uid=n.userid LEFT JOIN accounts b ON b.uid=n.firendid "                    \
  "WHERE ((n.userid=?1 AND n.user_removed=0) OR (n.firendid=?1 AND n.friend_removed=0)) AND " WHERE " ORDER BY " ORDER \
  " LIMIT ?2"
  NoticeLists lists;
  // Pending applications on their own, oldest first: agree and refuse act on
  // them, so a long history of other notices must not crowd them out.
  auto& pending = Prepare(lock, NOTICE_QUERY("n.kind=?3 AND n.state=?4", "n.created, n.mailid"));
  pending.Bind(uid).Bind(kNoticeLoadLimit).Bind(NoticeKind::ApplyFriend).Bind(ApplyState::Pending);
  // Held back so that received applications come before sent ones. Rows read as received A, sent
  // B, received C end up as A, C, B, each group still oldest first.
  std::vector<Notice> sent_applications;
  while (pending.Step()) {
    Notice n = read(pending);
    (n.firendid == uid ? lists.apply : sent_applications).push_back(std::move(n));
  }
  lists.apply.insert(lists.apply.end(), std::make_move_iterator(sent_applications.begin()),
                     std::make_move_iterator(sent_applications.end()));
  // Newest first, so the limit cuts off the oldest. It applies to each query on its own, so these
  // notices take no room from the applications.
  auto& rest = Prepare(lock, NOTICE_QUERY("n.kind<>?3", "n.created DESC, n.mailid DESC"));
  rest.Bind(uid).Bind(kNoticeLoadLimit).Bind(NoticeKind::ApplyFriend);
  while (rest.Step()) { FileNotice(lists, read(rest)); }
#undef NOTICE_QUERY
  return lists;
}

}  // namespace ferrox::account
