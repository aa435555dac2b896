/*
 * Stores friendships and the notices players exchange. A friendship is two rows in friends, one
 * per direction, while applications, answers and messages are rows in notices with separate read
 * and removed flags for the userid and firendid sides. The writes that concern a pair lock both
 * account rows first, then check, change and insert within one transaction, so a check still holds
 * when its change is made. Returning before Commit undoes the transaction. Notices reads the rows
 * back from one player's point of view.
 */
#include "services/account/pg_plumbing.h"

// Friends and notices.
namespace ferrox::account {

namespace {

// Most recent notices loaded per player; older ones cannot fit one reply anyway.
constexpr int kNoticeLoadLimit = 1000;

bool AccountExists(PgStore::Conn& c, Uid uid) {
  return !c.Exec("SELECT 1 FROM accounts WHERE uid=$1", PgParams().Add(std::int64_t{uid})).Empty();
}

// One direction is enough: AgreeFriend inserts both rows and RemoveFriend deletes both.
bool AreFriends(PgStore::Conn& c, Uid a, Uid b) {
  return !c.Exec("SELECT 1 FROM friends WHERE uid=$1 AND friend=$2",
                 PgParams().Add(std::int64_t{a}).Add(std::int64_t{b}))
              .Empty();
}

// Returns the new mailid. `user_read` belongs to `userid` and `friend_read` to `firendid`; callers
// pass true for the side that acted, so that the notice is unread only for the other.
std::int64_t InsertNotice(PgStore::Conn& c, NoticeKind kind, Uid userid, Uid firendid, std::int64_t aplyid,
                          const std::string& text, std::uint32_t game_type, std::int64_t now, bool user_read,
                          bool friend_read, ApplyState state) {
  return c
      .Exec(
          "INSERT INTO notices(kind, userid, firendid, aplyid, created, message, game_type, state, user_read, "
          "friend_read) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING mailid",
          PgParams()
              .Add(kind)
              .Add(std::int64_t{userid})
              .Add(std::int64_t{firendid})
              .Add(aplyid)
              .Add(now)
              .Add(text)
              .Add(std::int64_t{game_type})
              .Add(state)
              .Add(user_read)
              .Add(friend_read))
      .Int(0, 0);
}

// Which column of an application names the player: the applicant is its userid, the target its
// firendid.
enum class Side { Applicant, Target };

// Moves the pending application `apply_id`, of which `who` is the `side` and
// `other_side` (0: anyone) the other, to state `to`; returns the other side,
// or 0 when there is no such pending application.
Uid SettleApplication(PgStore::Conn& c, std::uint32_t apply_id, Uid who, Side side, ApplyState to, Uid other_side) {
  // Matching on Pending under a row lock lets an application be settled once: a second answer
  // waits, finds the state changed and gets no row. Since `who` must stand on the given side, a
  // player cannot settle an application between others.
  PgStore::Result app = c.Exec(
      side == Side::Target ? "SELECT userid FROM notices WHERE mailid=$1 AND kind=$2 AND state=$3 AND firendid=$4 "
                             "AND ($5=0 OR userid=$5) FOR UPDATE"
                           : "SELECT firendid FROM notices WHERE mailid=$1 AND kind=$2 AND state=$3 AND userid=$4 "
                             "AND ($5=0 OR firendid=$5) FOR UPDATE",
      PgParams()
          .Add(std::int64_t{apply_id})
          .Add(NoticeKind::ApplyFriend)
          .Add(ApplyState::Pending)
          .Add(std::int64_t{who})
          .Add(std::int64_t{other_side}));
  if (app.Empty()) return 0;
  c.Exec("UPDATE notices SET state=$1 WHERE mailid=$2", PgParams().Add(to).Add(std::int64_t{apply_id}));
  return static_cast<Uid>(app.Int(0, 0));
}

// The pair an application names, to lock before settling it.
void LockApplicationPair(PgStore::Conn& c, std::uint32_t apply_id) {
  // Read without a lock, only to learn whom to lock. SettleApplication checks the state again
  // afterwards. For an unknown id nothing is locked, and that later check then finds no
  // application.
  PgStore::Result r =
      c.Exec("SELECT userid, firendid FROM notices WHERE mailid=$1", PgParams().Add(std::int64_t{apply_id}));
  if (!r.Empty()) LockPair(c, static_cast<Uid>(r.Int(0, 0)), static_cast<Uid>(r.Int(0, 1)));
}

}  // namespace

SocialResult PgStore::ApplyFriend(Uid from, Uid to, std::int64_t now, const SocialLimits& limits) {
  // Tested before a connection is taken, since it needs no data.
  if (from == to) return SocialResult::Self;
  PooledConn c(*this);
  PgTransaction tx(*c);
  // Holding both rows keeps two identical applications from passing the duplicate check together.
  // As `from` is locked whoever the target is, it also keeps the pending count below exact when
  // one player applies to several others at once.
  LockPair(*c, from, to);
  // LockPair skips uids that have no row, so existence needs its own check.
  if (!AccountExists(*c, from) || !AccountExists(*c, to)) return SocialResult::NoAccount;
  if (AreFriends(*c, from, to)) return SocialResult::AlreadyFriends;
  const auto pending = [&](const char* sql, PgParams p) { return c->Exec(sql, p); };
  // Looks in one direction only: an application already waiting from `to` to `from` does not block
  // this one, and AgreeFriend closes whichever of the two is left over.
  if (!pending("SELECT 1 FROM notices WHERE kind=$1 AND state=$2 AND userid=$3 AND firendid=$4",
               PgParams()
                   .Add(NoticeKind::ApplyFriend)
                   .Add(ApplyState::Pending)
                   .Add(std::int64_t{from})
                   .Add(std::int64_t{to}))
           .Empty())
    return SocialResult::Duplicate;
  // Counts this player's open applications to anyone. With a limit of 50, the fiftieth is accepted
  // and the next refused.
  if (pending("SELECT COUNT(*) FROM notices WHERE kind=$1 AND state=$2 AND userid=$3",
              PgParams().Add(NoticeKind::ApplyFriend).Add(ApplyState::Pending).Add(std::int64_t{from}))
          .Int(0, 0) >= limits.max_pending_applications)
    return SocialResult::TooManyPending;
  // Read for the applicant, who wrote it, and unread for the target.
  const std::int64_t id =
      InsertNotice(*c, NoticeKind::ApplyFriend, from, to, 0, "", 0, now, true, false, ApplyState::Pending);
  // An application refers to itself, and its mailid is known only after the insert. The agree and
  // refuse notices carry the same number in aplyid, which ties them to it.
  c->Exec("UPDATE notices SET aplyid=mailid WHERE mailid=$1", PgParams().Add(id));
  tx.Commit();
  return SocialResult::Done;
}

SocialResult PgStore::AgreeFriend(std::uint32_t apply_id, Uid agreer, std::int64_t now) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  LockApplicationPair(*c, apply_id);
  // The 0 accepts any applicant; the call returns who it was, and the steps below need that.
  const Uid applicant = SettleApplication(*c, apply_id, agreer, Side::Target, ApplyState::Agreed, 0);
  if (!applicant) return SocialResult::NoApplication;
  // Friends now: any other pending application between the two is settled too.
  c->Exec(
      "UPDATE notices SET state=$3 WHERE kind=$4 AND state=$5 AND "
      "((userid=$1 AND firendid=$2) OR (userid=$2 AND firendid=$1))",
      PgParams()
          .Add(std::int64_t{applicant})
          .Add(std::int64_t{agreer})
          .Add(ApplyState::Closed)
          .Add(NoticeKind::ApplyFriend)
          .Add(ApplyState::Pending));
  // Both directions are written, as AreFriends and Friends each look up by uid alone on one side.
  // A row that is already there is left as it is.
  for (auto [a, b] : {std::pair{applicant, agreer}, std::pair{agreer, applicant}})
    c->Exec("INSERT INTO friends(uid, friend) VALUES($1,$2) ON CONFLICT DO NOTHING",
            PgParams().Add(std::int64_t{a}).Add(std::int64_t{b}));
  // The applicant stays in userid although the agreer acted, so here the userid side is the unread
  // one.
  InsertNotice(*c, NoticeKind::AgreeFriend, applicant, agreer, apply_id, "", 0, now, false, true, ApplyState::Agreed);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult PgStore::RefuseFriend(std::uint32_t apply_id, Uid applicant, Uid refuser, std::int64_t now) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  LockApplicationPair(*c, apply_id);
  // Looked up from the applicant's side with the refuser as the other, so a nonzero refuser must
  // be the application's target. The value returned is that target.
  const Uid target = SettleApplication(*c, apply_id, applicant, Side::Applicant, ApplyState::Refused, refuser);
  if (!target) return SocialResult::NoApplication;
  // Unread for the applicant, who learns of the refusal from it.
  InsertNotice(*c, NoticeKind::RefuseFriend, applicant, target, apply_id, "", 0, now, false, true, ApplyState::Refused);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult PgStore::RemoveFriend(Uid remover, Uid removed, std::int64_t now) {
  if (remover == removed) return SocialResult::Self;
  PooledConn c(*this);
  PgTransaction tx(*c);
  LockPair(*c, remover, removed);
  // Checked under the pair lock, so when both remove each other at once the second finds no
  // friendship and adds no second notice.
  if (!AreFriends(*c, remover, removed)) return SocialResult::NotFriends;
  c->Exec("DELETE FROM friends WHERE (uid=$1 AND friend=$2) OR (uid=$2 AND friend=$1)",
          PgParams().Add(std::int64_t{remover}).Add(std::int64_t{removed}));
  // Read for the removed player: that copy is never listed to them.
  InsertNotice(*c, NoticeKind::RemoveFriend, remover, removed, 0, "", 0, now, true, true, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult PgStore::SendNotice(NoticeKind kind, Uid from, Uid to, const std::string& text, std::uint32_t game_type,
                                 std::int64_t now) {
  if (from == to) return SocialResult::Self;
  PooledConn c(*this);
  PgTransaction tx(*c);
  LockPair(*c, from, to);
  // Also covers accounts that do not exist, as long as no friends row names them. The notice is
  // stored as Closed because it awaits no answer.
  if (!AreFriends(*c, from, to)) return SocialResult::NotFriends;
  InsertNotice(*c, kind, from, to, 0, text, game_type, now, true, false, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

bool PgStore::MarkRead(Uid reader, std::uint32_t mailid) {
  PooledConn c(*this);
  // One statement sets whichever side the reader is on and keeps the other flag. Marking a notice
  // twice still returns true, because PostgreSQL counts matched rows even if their values stay the
  // same; false means there is no such notice for this reader.
  return c->Exec(
              "UPDATE notices SET user_read=CASE WHEN userid=$1 THEN 1 ELSE user_read END, "
              "friend_read=CASE WHEN firendid=$1 THEN 1 ELSE friend_read END "
              "WHERE mailid=$2 AND (userid=$1 OR firendid=$1)",
              PgParams().Add(std::int64_t{reader}).Add(std::int64_t{mailid}))
             .Changed() > 0;
}

bool PgStore::RemoveNotice(Uid remover, std::uint32_t mailid) {
  PooledConn c(*this);
  PgTransaction tx(*c);
  // Only the remover's flag is set. The row stays, so the other player still has the notice in
  // their list.
  const int changed = c->Exec(
                           "UPDATE notices SET user_removed=CASE WHEN userid=$1 THEN 1 ELSE user_removed END, "
                           "friend_removed=CASE WHEN firendid=$1 THEN 1 ELSE friend_removed END "
                           "WHERE mailid=$2 AND (userid=$1 OR firendid=$1)",
                           PgParams().Add(std::int64_t{remover}).Add(std::int64_t{mailid}))
                          .Changed();
  // Past this point the remover is known to be one of the two parties, so the next update can go
  // by mailid alone. Either party removing a pending application ends it.
  if (changed == 0) return false;
  // A pending application removed from the list ends, declined without a notice.
  c->Exec("UPDATE notices SET state=$1 WHERE mailid=$2 AND kind=$3 AND state=$4", PgParams()
                                                                                      .Add(ApplyState::Refused)
                                                                                      .Add(std::int64_t{mailid})
                                                                                      .Add(NoticeKind::ApplyFriend)
                                                                                      .Add(ApplyState::Pending));
  tx.Commit();
  return true;
}

std::vector<FriendEntry> PgStore::Friends(Uid uid) {
  PooledConn c(*this);
  // Ordered by the friends row's id rather than by name. A friend without a nickname is listed
  // with an empty one.
  Result r = c->Exec(
      "SELECT f.friend, COALESCE(a.nick,'') FROM friends f JOIN accounts a ON a.uid=f.friend WHERE f.uid=$1 "
      "ORDER BY f.id",
      PgParams().Add(std::int64_t{uid}));
  std::vector<FriendEntry> out;
  for (int i = 0; i < r.Rows(); ++i) out.push_back({static_cast<Uid>(r.Int(i, 0)), r.Text(i, 1)});
  return out;
}

NoticeLists PgStore::Notices(Uid uid) {
  PooledConn c(*this);
  // Reads columns by position, in the order PG_NOTICE_QUERY selects them; the two must change
  // together.
  auto read = [](const Result& r, int i) {
    Notice n;
    n.mailid = static_cast<std::uint32_t>(r.Int(i, 0));
    n.kind = static_cast<NoticeKind>(r.Int(i, 1));
    n.userid = static_cast<Uid>(r.Int(i, 2));
    n.usernick = r.Text(i, 3);
    n.firendid = static_cast<Uid>(r.Int(i, 4));
    n.friendnick = r.Text(i, 5);
    n.aplyid = static_cast<std::uint32_t>(r.Int(i, 6));
    n.created = r.Int(i, 7);
    n.message = r.Text(i, 8);
    n.game_type = static_cast<std::uint32_t>(r.Int(i, 9));
    n.is_read = r.Int(i, 10) != 0;
    return n;
  };
// A macro because the condition and order are string literals joined at compile time. $1 is the
// player and $2 the limit, so a condition's own parameters start at $3. The read flag is picked
// for the side the player is on, and a notice that player removed is left out. The left joins keep
// a notice whose account row is missing, with an empty nickname.
#define PG_NOTICE_QUERY(WHERE, ORDER)                                                                                  \
  "SELECT n.mailid, n.kind, n.userid, COALESCE(a.nick,''), n.firendid, COALESCE(b.nick,''), "                          \
  "n.aplyid, n.created, n.message, n.game_type, "                                                                      \
  "CASE WHEN n.userid=$1 THEN n.user_read ELSE n.friend_read END "                                                     \
  "FROM notices n LEFT JOIN accounts a ON a.uid=n.userid LEFT JOIN accounts b ON b.uid=n.firendid "                    \
  "WHERE ((n.userid=$1 AND n.user_removed=0) OR (n.firendid=$1 AND n.friend_removed=0)) AND " WHERE " ORDER BY " ORDER \
  " LIMIT $2"
  NoticeLists lists;
  // Pending applications on their own, oldest first, received before sent.
  Result pending = c->Exec(PG_NOTICE_QUERY("n.kind=$3 AND n.state=$4", "n.created, n.mailid"),
                           PgParams()
                               .Add(std::int64_t{uid})
                               .Add(std::int64_t{kNoticeLoadLimit})
                               .Add(NoticeKind::ApplyFriend)
                               .Add(ApplyState::Pending));
  // Sent applications wait here so that they can follow the received ones. Received 1 and 4 with
  // sent 2 and 3 come out as 1, 4, 2, 3. The load limit applies to both kinds together, before
  // they are split.
  std::vector<Notice> sent_applications;
  for (int i = 0; i < pending.Rows(); ++i) {
    Notice n = read(pending, i);
    (n.firendid == uid ? lists.apply : sent_applications).push_back(std::move(n));
  }
  lists.apply.insert(lists.apply.end(), std::make_move_iterator(sent_applications.begin()),
                     std::make_move_iterator(sent_applications.end()));
  // Newest first, so the limit cuts off the oldest. Applications are excluded whatever their
  // state, so one that has been settled appears in neither query.
  Result rest =
      c->Exec(PG_NOTICE_QUERY("n.kind<>$3", "n.created DESC, n.mailid DESC"),
              PgParams().Add(std::int64_t{uid}).Add(std::int64_t{kNoticeLoadLimit}).Add(NoticeKind::ApplyFriend));
  // Handed over in query order, newest first.
  for (int i = 0; i < rest.Rows(); ++i) { FileNotice(lists, read(rest, i)); }
#undef PG_NOTICE_QUERY
  return lists;
}

}  // namespace ferrox::account
