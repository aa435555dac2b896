#pragma once
// SqliteStore's plumbing, shared by its implementation files only: the cached
// statement, the lock and the transaction.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "services/account/sqlite_store.h"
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
  Stmt& Bind(NoticeKind k) { return Bind(static_cast<std::int64_t>(k)); }
  Stmt& Bind(ApplyState s) { return Bind(static_cast<std::int64_t>(s)); }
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
  explicit Locked(SqliteStore& s) : m_store(s), m_lock(s.m_mu) {
    s.m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  ~Locked() {
    for (Stmt* st : m_store.m_used) st->Reset();
    m_store.m_used.clear();
    m_store.m_holder.store(std::thread::id(), std::memory_order_relaxed);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  const SqliteStore& Store() const { return m_store; }
  sqlite3* Db() const { return m_store.m_db; }

 private:
  SqliteStore& m_store;
  std::lock_guard<std::mutex> m_lock;
};

// Rolls back unless committed; BEGIN IMMEDIATE takes the write lock up front.
class Transaction {
 public:
  explicit Transaction(const SqliteStore::Locked& lock) : m_db(lock.Db()) { Exec("BEGIN IMMEDIATE"); }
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

}  // namespace ferrox::account
