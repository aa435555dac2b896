#include "services/account/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "services/account/clock.h"

#include "services/account/store_error.h"

namespace ferrox::account {

// A cached prepared statement, reset before every use.
class SqliteStore::Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : m_db(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
      throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db) + " in " + sql);
  }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  Stmt& Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_index = 0;
    return *this;
  }
  Stmt& Bind(std::int64_t v) {
    sqlite3_bind_int64(m_stmt, ++m_index, v);
    return *this;
  }
  Stmt& Bind(const std::string& v) {
    sqlite3_bind_text(m_stmt, ++m_index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(const std::string& v) {
    sqlite3_bind_blob(m_stmt, ++m_index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  /// True while a row is available.
  bool Step() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("step: ") + sqlite3_errmsg(m_db));
  }
  void Run() {
    while (Step()) {}
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
  std::string Text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
  }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
  int m_index = 0;
};

// Holds the store's lock and resets every statement used under it on release:
// a statement left on a row keeps its read snapshot open, which stops
// checkpoints and lets the WAL file grow without bound.
class SqliteStore::Locked {
 public:
  explicit Locked(SqliteStore& s) : m_store(s), m_lock(s.m_mu) {}
  ~Locked() {
    for (Stmt* st : m_store.m_used) st->Reset();
    m_store.m_used.clear();
  }

 private:
  SqliteStore& m_store;
  std::lock_guard<std::mutex> m_lock;
};

namespace {

// Rolls back unless committed; BEGIN IMMEDIATE takes the write lock up front.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : m_db(db) { Exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec("COMMIT");
    m_done = true;
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown";
      sqlite3_free(err);
      throw StoreError(std::string(sql) + ": " + msg);
    }
  }
  sqlite3* m_db;
  bool m_done = false;
};

// Each entry moves the schema one version forward; never edit a shipped entry.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts(
  uid INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  pwhash TEXT NOT NULL,
  nick TEXT UNIQUE,
  gender INTEGER NOT NULL DEFAULT 0,
  icon INTEGER NOT NULL DEFAULT 0,
  kills INTEGER NOT NULL DEFAULT 0,
  kills_seq INTEGER NOT NULL DEFAULT 0,
  wins INTEGER NOT NULL DEFAULT 0,
  games INTEGER NOT NULL DEFAULT 0,
  login_days INTEGER NOT NULL DEFAULT 0,
  last_login_day INTEGER NOT NULL DEFAULT -1,
  locked_until INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
CREATE TABLE login_failures(uid INTEGER NOT NULL, at INTEGER NOT NULL);
CREATE INDEX login_failures_uid ON login_failures(uid, at);
CREATE TABLE sessions(token_hash BLOB PRIMARY KEY, uid INTEGER NOT NULL,
  expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX sessions_expires ON sessions(expires);
CREATE TABLE match_results(id INTEGER PRIMARY KEY, uid INTEGER NOT NULL,
  win INTEGER NOT NULL, kills INTEGER NOT NULL, at INTEGER NOT NULL);
CREATE INDEX match_results_uid ON match_results(uid);
CREATE TABLE friends(id INTEGER PRIMARY KEY, uid INTEGER NOT NULL, friend INTEGER NOT NULL,
  UNIQUE(uid, friend));
CREATE TABLE notices(
  mailid INTEGER PRIMARY KEY AUTOINCREMENT,
  kind INTEGER NOT NULL,
  userid INTEGER NOT NULL,
  firendid INTEGER NOT NULL,
  aplyid INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  game_type INTEGER NOT NULL DEFAULT 0,
  state INTEGER NOT NULL DEFAULT 0,
  user_read INTEGER NOT NULL,
  friend_read INTEGER NOT NULL,
  user_removed INTEGER NOT NULL DEFAULT 0,
  friend_removed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX notices_user ON notices(userid, kind, state);
CREATE INDEX notices_friend ON notices(firendid, kind, state);
)sql",
};

// Most recent notices loaded per player; older ones cannot fit one reply anyway.
constexpr int kNoticeLoadLimit = 1000;

AccountRecord ReadAccount(SqliteStore::Stmt& s);

}  // namespace

#define ACCOUNT_COLUMNS                                                                             \
  "uid, name, pwhash, COALESCE(nick,''), gender, icon, kills, kills_seq, wins, games, login_days, " \
  "last_login_day, locked_until, created"

namespace {
AccountRecord ReadAccount(SqliteStore::Stmt& s) {
  AccountRecord a;
  a.uid = static_cast<Uid>(s.Int(0));
  a.name = s.Text(1);
  a.password_hash = s.Text(2);
  a.nick = s.Text(3);
  a.gender = static_cast<std::uint32_t>(s.Int(4));
  a.icon = static_cast<std::uint32_t>(s.Int(5));
  a.kills = s.Int(6);
  a.kills_seq = s.Int(7);
  a.wins = s.Int(8);
  a.games = s.Int(9);
  a.login_days = s.Int(10);
  a.last_login_day = s.Int(11);
  a.locked_until = s.Int(12);
  a.created = s.Int(13);
  return a;
}
}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  // WAL + FULL: every commit is fsynced before it returns.
  const char* pragmas =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
      "PRAGMA busy_timeout=5000;";
  char* err = nullptr;
  if (sqlite3_exec(db, pragmas, nullptr, nullptr, &err) != SQLITE_OK) {
    if (error) *error = std::string("pragmas: ") + (err ? err : "");
    sqlite3_free(err);
    return nullptr;
  }
  if (!store->Migrate(error)) return nullptr;
  return store;
}

SqliteStore::SqliteStore(sqlite3* db) : m_db(db) {}

SqliteStore::~SqliteStore() {
  m_stmts.clear();
  sqlite3_close(m_db);
}

bool SqliteStore::Migrate(std::string* error) {
  Locked lock(*this);
  try {
    auto& v = Prepare("PRAGMA user_version");
    v.Reset();
    int version = v.Step() ? static_cast<int>(v.Int(0)) : 0;
    v.Reset();
    const int latest = static_cast<int>(std::size(kMigrations));
    if (version > latest) {
      if (error)
        *error = "database schema " + std::to_string(version) + " is newer than this server (" +
                 std::to_string(latest) + ")";
      return false;
    }
    for (; version < latest; ++version) {
      Transaction tx(m_db);
      char* err = nullptr;
      if (sqlite3_exec(m_db, kMigrations[version], nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        throw StoreError("migration " + std::to_string(version + 1) + ": " + msg);
      }
      std::string set = "PRAGMA user_version=" + std::to_string(version + 1);
      if (sqlite3_exec(m_db, set.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreError("cannot set schema version");
      tx.Commit();
    }
    return true;
  } catch (const StoreError& e) {
    if (error) *error = e.what();
    return false;
  }
}

SqliteStore::Stmt& SqliteStore::Prepare(const char* sql) {
  auto it = m_stmts.find(sql);
  if (it == m_stmts.end()) it = m_stmts.emplace(sql, std::make_unique<Stmt>(m_db, sql)).first;
  if (std::find(m_used.begin(), m_used.end(), it->second.get()) == m_used.end()) m_used.push_back(it->second.get());
  return it->second->Reset();
}

CreateAccountResult SqliteStore::CreateAccount(const std::string& name, const std::string& password_hash,
                                               std::int64_t now, Uid* uid_out) {
  Locked lock(*this);
  Transaction tx(m_db);
  auto& find = Prepare("SELECT 1 FROM accounts WHERE name=?");
  find.Bind(name);
  if (find.Step()) return CreateAccountResult::NameTaken;
  auto& ins = Prepare("INSERT INTO accounts(name, pwhash, created) VALUES(?,?,?)");
  ins.Bind(name).Bind(password_hash).Bind(now).Run();
  if (uid_out) *uid_out = static_cast<Uid>(sqlite3_last_insert_rowid(m_db));
  tx.Commit();
  return CreateAccountResult::Created;
}

std::optional<AccountRecord> SqliteStore::FindByName(const std::string& name) {
  Locked lock(*this);
  auto& s = Prepare("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE name=?");
  s.Bind(name);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

std::optional<AccountRecord> SqliteStore::FindById(Uid uid) {
  Locked lock(*this);
  auto& s = Prepare("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
  s.Bind(uid);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

SetNickResult SqliteStore::SetNick(Uid uid, const std::string& nick, std::uint32_t gender, std::uint32_t icon,
                                   AccountRecord* after) {
  Locked lock(*this);
  Transaction tx(m_db);
  auto& cur = Prepare("SELECT COALESCE(nick,'') FROM accounts WHERE uid=?");
  cur.Bind(uid);
  if (!cur.Step()) return SetNickResult::NoAccount;
  if (!cur.Text(0).empty()) return SetNickResult::AlreadyHasNick;
  auto& taken = Prepare("SELECT 1 FROM accounts WHERE nick=?");
  taken.Bind(nick);
  if (taken.Step()) return SetNickResult::NickTaken;
  Prepare("UPDATE accounts SET nick=?, gender=?, icon=? WHERE uid=?")
      .Bind(nick)
      .Bind(gender)
      .Bind(icon)
      .Bind(uid)
      .Run();
  if (after) {
    auto& s = Prepare("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
    s.Bind(uid);
    if (s.Step()) *after = ReadAccount(s);
  }
  tx.Commit();
  return SetNickResult::Stored;
}

bool SqliteStore::RecordLoginFailure(Uid uid, std::int64_t now, int threshold, std::int64_t window,
                                     std::int64_t lock_seconds) {
  Locked lock(*this);
  Transaction tx(m_db);
  Prepare("INSERT INTO login_failures(uid, at) VALUES(?,?)").Bind(uid).Bind(now).Run();
  Prepare("DELETE FROM login_failures WHERE uid=? AND at<=?").Bind(uid).Bind(now - window).Run();
  auto& count = Prepare("SELECT COUNT(*) FROM login_failures WHERE uid=?");
  count.Bind(uid);
  std::int64_t n = count.Step() ? count.Int(0) : 0;
  bool locked = n >= threshold;
  if (locked) {
    Prepare("UPDATE accounts SET locked_until=? WHERE uid=?").Bind(now + lock_seconds).Bind(uid).Run();
    Prepare("DELETE FROM login_failures WHERE uid=?").Bind(uid).Run();
  }
  tx.Commit();
  return locked;
}

AccountRecord SqliteStore::RecordLoginSuccess(Uid uid, std::int64_t now, const std::string& token_hash,
                                              std::int64_t expires) {
  Locked lock(*this);
  Transaction tx(m_db);
  const std::int64_t day = UtcDay(now);
  Prepare("DELETE FROM login_failures WHERE uid=?").Bind(uid).Run();
  Prepare("UPDATE accounts SET login_days=login_days+(last_login_day<>?1), last_login_day=?1 WHERE uid=?2")
      .Bind(day)
      .Bind(uid)
      .Run();
  Prepare("DELETE FROM sessions WHERE expires<=?").Bind(now).Run();
  Prepare("INSERT OR REPLACE INTO sessions(token_hash, uid, expires) VALUES(?,?,?)")
      .BindBlob(token_hash)
      .Bind(uid)
      .Bind(expires)
      .Run();
  auto& s = Prepare("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE uid=?");
  s.Bind(uid);
  AccountRecord rec;
  if (s.Step()) rec = ReadAccount(s);
  tx.Commit();
  return rec;
}

Uid SqliteStore::FindSession(const std::string& token_hash, std::int64_t now) {
  Locked lock(*this);
  auto& s = Prepare("SELECT uid FROM sessions WHERE token_hash=? AND expires>?");
  s.BindBlob(token_hash).Bind(now);
  return s.Step() ? static_cast<Uid>(s.Int(0)) : 0;
}

bool SqliteStore::ApplyResults(std::span<const MatchResult> results, std::int64_t* next_seq,
                               std::vector<MatchApplied>* applied) {
  Locked lock(*this);
  std::int64_t seq = *next_seq;
  std::vector<MatchApplied> out;
  out.reserve(results.size());
  {
    Transaction tx(m_db);
    for (const MatchResult& r : results) {
      MatchApplied a;
      const std::int64_t candidate = seq + 1;
      auto& up = Prepare(
          "UPDATE accounts SET games=games+1, wins=wins+?1, kills=kills+?2, "
          "kills_seq=CASE WHEN ?2>0 THEN ?3 ELSE kills_seq END WHERE uid=?4 "
          "RETURNING COALESCE(nick,''), kills, kills_seq");
      up.Bind(r.win ? 1 : 0).Bind(static_cast<std::int64_t>(r.kills)).Bind(candidate).Bind(r.uid);
      if (up.Step()) {
        a.found = true;
        a.nick = up.Text(0);
        a.kills = up.Int(1);
        a.kills_seq = up.Int(2);
        up.Run();
        if (r.kills > 0) seq = candidate;
        Prepare("INSERT INTO match_results(uid, win, kills, at) VALUES(?,?,?,?)")
            .Bind(r.uid)
            .Bind(r.win ? 1 : 0)
            .Bind(static_cast<std::int64_t>(r.kills))
            .Bind(r.at)
            .Run();
      }
      out.push_back(std::move(a));
    }
    tx.Commit();
  }
  *next_seq = seq;
  *applied = std::move(out);
  return true;
}

std::vector<RankRow> SqliteStore::LoadRanking() {
  Locked lock(*this);
  std::vector<RankRow> rows;
  auto& s = Prepare("SELECT uid, nick, kills, kills_seq FROM accounts WHERE nick IS NOT NULL");
  while (s.Step()) rows.push_back({static_cast<Uid>(s.Int(0)), s.Text(1), s.Int(2), s.Int(3)});
  return rows;
}

std::int64_t SqliteStore::MaxKillsSeq() {
  Locked lock(*this);
  auto& s = Prepare("SELECT COALESCE(MAX(kills_seq),0) FROM accounts");
  return s.Step() ? s.Int(0) : 0;
}

bool SqliteStore::AccountExists(Uid uid) {
  auto& s = Prepare("SELECT 1 FROM accounts WHERE uid=?");
  s.Bind(uid);
  return s.Step();
}

bool SqliteStore::AreFriends(Uid a, Uid b) {
  auto& s = Prepare("SELECT 1 FROM friends WHERE uid=? AND friend=?");
  s.Bind(a).Bind(b);
  return s.Step();
}

void SqliteStore::MakeFriends(Uid a, Uid b) {
  Prepare("INSERT OR IGNORE INTO friends(uid, friend) VALUES(?,?)").Bind(a).Bind(b).Run();
  Prepare("INSERT OR IGNORE INTO friends(uid, friend) VALUES(?,?)").Bind(b).Bind(a).Run();
}

std::int64_t SqliteStore::InsertNotice(NoticeKind kind, Uid userid, Uid firendid, std::uint32_t aplyid,
                                       const std::string& text, std::uint32_t game_type, std::int64_t now,
                                       bool user_read, bool friend_read, ApplyState state) {
  Prepare(
      "INSERT INTO notices(kind, userid, firendid, aplyid, created, message, game_type, state, "
      "user_read, friend_read) VALUES(?,?,?,?,?,?,?,?,?,?)")
      .Bind(static_cast<std::int64_t>(kind))
      .Bind(userid)
      .Bind(firendid)
      .Bind(aplyid)
      .Bind(now)
      .Bind(text)
      .Bind(game_type)
      .Bind(static_cast<std::int64_t>(state))
      .Bind(user_read ? 1 : 0)
      .Bind(friend_read ? 1 : 0)
      .Run();
  return sqlite3_last_insert_rowid(m_db);
}

SocialResult SqliteStore::ApplyFriend(Uid from, Uid to, std::int64_t now, const SocialLimits& limits) {
  if (from == to) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(m_db);
  if (!AccountExists(from) || !AccountExists(to)) return SocialResult::NoAccount;
  if (AreFriends(from, to)) return SocialResult::AlreadyFriends;
  auto& dup = Prepare("SELECT 1 FROM notices WHERE kind=5 AND state=0 AND userid=? AND firendid=?");
  dup.Bind(from).Bind(to);
  if (dup.Step()) return SocialResult::Duplicate;
  auto& pending = Prepare("SELECT COUNT(*) FROM notices WHERE kind=5 AND state=0 AND userid=?");
  pending.Bind(from);
  if (pending.Step() && pending.Int(0) >= limits.max_pending_applications) return SocialResult::TooManyPending;
  std::int64_t id = InsertNotice(NoticeKind::ApplyFriend, from, to, 0, "", 0, now, true, false, ApplyState::Pending);
  Prepare("UPDATE notices SET aplyid=mailid WHERE mailid=?").Bind(id).Run();
  tx.Commit();
  return SocialResult::Done;
}

SocialResult SqliteStore::AgreeFriend(std::uint32_t apply_id, Uid agreer, std::int64_t now) {
  Locked lock(*this);
  Transaction tx(m_db);
  auto& app = Prepare("SELECT userid FROM notices WHERE mailid=? AND kind=5 AND state=0 AND firendid=?");
  app.Bind(apply_id).Bind(agreer);
  if (!app.Step()) return SocialResult::NoApplication;
  const Uid applicant = static_cast<Uid>(app.Int(0));
  app.Reset();
  Prepare("UPDATE notices SET state=1 WHERE mailid=?").Bind(apply_id).Run();
  // Friends now: any other pending application between the two is settled too.
  Prepare(
      "UPDATE notices SET state=3 WHERE kind=5 AND state=0 AND "
      "((userid=?1 AND firendid=?2) OR (userid=?2 AND firendid=?1))")
      .Bind(applicant)
      .Bind(agreer)
      .Run();
  MakeFriends(applicant, agreer);
  InsertNotice(NoticeKind::AgreeFriend, applicant, agreer, apply_id, "", 0, now, false, true, ApplyState::Agreed);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult SqliteStore::RefuseFriend(std::uint32_t apply_id, Uid applicant, std::int64_t now) {
  Locked lock(*this);
  Transaction tx(m_db);
  auto& app = Prepare("SELECT firendid FROM notices WHERE mailid=? AND kind=5 AND state=0 AND userid=?");
  app.Bind(apply_id).Bind(applicant);
  if (!app.Step()) return SocialResult::NoApplication;
  const Uid target = static_cast<Uid>(app.Int(0));
  app.Reset();
  Prepare("UPDATE notices SET state=2 WHERE mailid=?").Bind(apply_id).Run();
  InsertNotice(NoticeKind::RefuseFriend, applicant, target, apply_id, "", 0, now, false, true, ApplyState::Refused);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult SqliteStore::RemoveFriend(Uid remover, Uid removed, std::int64_t now) {
  if (remover == removed) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(m_db);
  if (!AreFriends(remover, removed)) return SocialResult::NotFriends;
  Prepare("DELETE FROM friends WHERE (uid=?1 AND friend=?2) OR (uid=?2 AND friend=?1)")
      .Bind(remover)
      .Bind(removed)
      .Run();
  InsertNotice(NoticeKind::RemoveFriend, remover, removed, 0, "", 0, now, true, false, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

SocialResult SqliteStore::SendNotice(NoticeKind kind, Uid from, Uid to, const std::string& text,
                                     std::uint32_t game_type, std::int64_t now) {
  if (from == to) return SocialResult::Self;
  Locked lock(*this);
  Transaction tx(m_db);
  if (!AreFriends(from, to)) return SocialResult::NotFriends;
  InsertNotice(kind, from, to, 0, text, game_type, now, true, false, ApplyState::Closed);
  tx.Commit();
  return SocialResult::Done;
}

bool SqliteStore::MarkRead(Uid reader, std::uint32_t mailid) {
  Locked lock(*this);
  Prepare(
      "UPDATE notices SET user_read=CASE WHEN userid=?1 THEN 1 ELSE user_read END, "
      "friend_read=CASE WHEN firendid=?1 THEN 1 ELSE friend_read END "
      "WHERE mailid=?2 AND (userid=?1 OR firendid=?1)")
      .Bind(reader)
      .Bind(mailid)
      .Run();
  return sqlite3_changes(m_db) > 0;
}

bool SqliteStore::RemoveNotice(Uid remover, std::uint32_t mailid) {
  Locked lock(*this);
  Prepare(
      "UPDATE notices SET user_removed=CASE WHEN userid=?1 THEN 1 ELSE user_removed END, "
      "friend_removed=CASE WHEN firendid=?1 THEN 1 ELSE friend_removed END "
      "WHERE mailid=?2 AND (userid=?1 OR firendid=?1)")
      .Bind(remover)
      .Bind(mailid)
      .Run();
  return sqlite3_changes(m_db) > 0;
}

std::vector<FriendEntry> SqliteStore::Friends(Uid uid) {
  Locked lock(*this);
  std::vector<FriendEntry> out;
  auto& s = Prepare(
      "SELECT f.friend, COALESCE(a.nick,'') FROM friends f JOIN accounts a ON a.uid=f.friend "
      "WHERE f.uid=? ORDER BY f.id");
  s.Bind(uid);
  while (s.Step()) out.push_back({static_cast<Uid>(s.Int(0)), s.Text(1)});
  return out;
}

NoticeLists SqliteStore::Notices(Uid uid) {
  Locked lock(*this);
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
  auto& pending = Prepare(NOTICE_QUERY("n.kind=5 AND n.state=0", "n.created, n.mailid"));
  pending.Bind(uid).Bind(kNoticeLoadLimit);
  std::vector<Notice> sent_applications;
  while (pending.Step()) {
    Notice n = read(pending);
    (n.firendid == uid ? lists.apply : sent_applications).push_back(std::move(n));
  }
  lists.apply.insert(lists.apply.end(), std::make_move_iterator(sent_applications.begin()),
                     std::make_move_iterator(sent_applications.end()));
  auto& rest = Prepare(NOTICE_QUERY("n.kind<>5", "n.created DESC, n.mailid DESC"));
  rest.Bind(uid).Bind(kNoticeLoadLimit);
  while (rest.Step()) {
    Notice n = read(rest);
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
#undef NOTICE_QUERY
  return lists;
}

void SqliteStore::SeedAccounts(std::uint32_t count, const std::string& password_hash,
                               std::int64_t (*kills_of)(std::uint32_t), std::int64_t now) {
  Locked lock(*this);
  constexpr std::uint32_t kBatch = 20000;
  auto& maxid = Prepare("SELECT COALESCE(MAX(uid),0) FROM accounts");
  std::int64_t base = maxid.Step() ? maxid.Int(0) : 0;
  maxid.Reset();
  auto& seq = Prepare("SELECT COALESCE(MAX(kills_seq),0) FROM accounts");
  std::int64_t next_seq = seq.Step() ? seq.Int(0) : 0;
  seq.Reset();
  for (std::uint32_t done = 0; done < count;) {
    Transaction tx(m_db);
    for (std::uint32_t i = 0; i < kBatch && done < count; ++i, ++done) {
      char name[32], nick[32];
      std::snprintf(name, sizeof name, "seed%lld", static_cast<long long>(base + done + 1));
      std::snprintf(nick, sizeof nick, "s%lld", static_cast<long long>(base + done + 1));
      std::int64_t kills = kills_of(done);
      Prepare(
          "INSERT INTO accounts(name, pwhash, nick, kills, kills_seq, games, created) "
          "VALUES(?,?,?,?,?,?,?)")
          .Bind(std::string(name))
          .Bind(password_hash)
          .Bind(std::string(nick))
          .Bind(kills)
          .Bind(kills > 0 ? ++next_seq : 0)
          .Bind(kills > 0 ? 1 : 0)
          .Bind(now)
          .Run();
    }
    tx.Commit();
  }
}

}  // namespace ferrox::account
