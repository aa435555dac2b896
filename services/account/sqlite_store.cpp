#include "services/account/sqlite_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "services/account/sqlite_plumbing.h"

namespace ferrox::account {

namespace {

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
    // Failed logins counted per address; a lock holds one account for one address.
    R"sql(
ALTER TABLE login_failures ADD COLUMN addr TEXT NOT NULL DEFAULT '';
CREATE INDEX login_failures_addr ON login_failures(uid, addr);
CREATE TABLE login_locks(uid INTEGER NOT NULL, addr TEXT NOT NULL, until INTEGER NOT NULL,
  PRIMARY KEY(uid, addr)) WITHOUT ROWID;
)sql",
};

}  // namespace

// Returns null on failure, with the reason in error unless that pointer is null.
std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string* error) {
  // Password and token hashes and chats: a new database is the owner's alone.
  // SQLite gives its WAL and shared-memory files the database file's mode.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    // The mode takes effect only when this call creates the file; an existing one keeps its own. A
    // failure is not reported here because the SQLite open below meets the same path and gives the
    // message.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Closed before SQLite opens the file: closing a descriptor later would drop the POSIX locks
    // this process holds on it.
    if (fd >= 0) ::close(fd);
  }
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so the store's mutex alone keeps
  // threads apart.
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open usually still yields a handle that must be closed; closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // The store owns the connection from here on, so the early returns below close it through the
  // destructor.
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
  // Statements must be finalized first, since sqlite3_close refuses to close a connection that
  // still has any.
  m_stmts.clear();
  sqlite3_close(m_db);
}

// user_version holds the number of migrations already applied, 0 for a new database. Each step
// commits on its own, so a failure keeps the earlier steps and the next start resumes after them.
bool SqliteStore::Migrate(std::string* error) {
  Locked lock(*this);
  try {
    auto& v = Prepare(lock, "PRAGMA user_version");
    v.Reset();
    int version = v.Step() ? static_cast<int>(v.Int(0)) : 0;
    v.Reset();
    const int latest = static_cast<int>(std::size(kMigrations));
    // Newer tables may not fit these queries, so the database is refused and left untouched.
    if (version > latest) {
      if (error)
        *error = "database schema " + std::to_string(version) + " is newer than this server (" +
                 std::to_string(latest) + ")";
      return false;
    }
    // A database at version 1 with two entries runs kMigrations[1] and is then marked as version
    // 2.
    for (; version < latest; ++version) {
      Transaction tx(lock);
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

// Aborts if the lock belongs to another store or was taken by another thread. Relaxed order is
// enough, as a thread finds its own id here only if it stored it itself.
void SqliteStore::Require(const Locked& lock) const {
  // A helper reached without the lock would race on the one connection.
  if (&lock.Store() != this || m_holder.load(std::memory_order_relaxed) != std::this_thread::get_id()) std::abort();
}

// Hands back the one cached statement for this SQL text, reset and with its bindings cleared.
// Asking for the same text again under one lock therefore wipes the row an earlier reference was
// on.
SqliteStore::Stmt& SqliteStore::Prepare(const Locked& lock, const char* sql) {
  Require(lock);
  auto it = m_stmts.find(sql);
  if (it == m_stmts.end()) it = m_stmts.emplace(sql, std::make_unique<Stmt>(m_db, sql)).first;
  // Listed once per lock, however often it is used, for the Locked destructor to reset.
  if (std::find(m_used.begin(), m_used.end(), it->second.get()) == m_used.end()) m_used.push_back(it->second.get());
  return it->second->Reset();
}

}  // namespace ferrox::account
