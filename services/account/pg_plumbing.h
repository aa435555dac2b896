#pragma once
// PgStore's plumbing, shared by its implementation files only: the pooled
// connection, parameter lists, results and transactions.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/account/pg_store.h"
#include "services/account/store_error.h"

namespace ferrox::account {

/// Text parameters of one query, in order ($1, $2, ...).
class PgParams {
 public:
  PgParams& Add(std::int64_t v) { return Add(std::to_string(v)); }
  PgParams& Add(NoticeKind k) { return Add(static_cast<std::int64_t>(k)); }
  PgParams& Add(ApplyState s) { return Add(static_cast<std::int64_t>(s)); }
  PgParams& Add(bool v) { return Add(std::int64_t{v ? 1 : 0}); }
  PgParams& Add(std::string v) {
    m_values.push_back(std::move(v));
    return *this;
  }
  int Count() const { return static_cast<int>(m_values.size()); }
  std::vector<const char*> Pointers() const {
    std::vector<const char*> p;
    for (const auto& v : m_values) p.push_back(v.c_str());
    return p;
  }

 private:
  std::vector<std::string> m_values;
};

class PgStore::Result {
 public:
  explicit Result(PGresult* r) : m_r(r, &PQclear) {}
  int Rows() const { return PQntuples(m_r.get()); }
  bool Empty() const { return Rows() == 0; }
  std::int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(m_r.get(), row, col)); }
  std::string Text(int row, int col) const {
    return std::string(PQgetvalue(m_r.get(), row, col), static_cast<std::size_t>(PQgetlength(m_r.get(), row, col)));
  }
  /// Rows changed by an INSERT, UPDATE or DELETE.
  int Changed() const { return std::atoi(PQcmdTuples(m_r.get())); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> m_r;
};

/// Thrown for a unique-constraint violation, which some writes turn into an answer.
struct PgUniqueViolation : StoreError {
  using StoreError::StoreError;
};

class PgStore::Conn {
 public:
  explicit Conn(PGconn* c) : m_c(c) {}
  ~Conn() { PQfinish(m_c); }
  PGconn* Raw() const { return m_c; }
  bool Ok() const { return PQstatus(m_c) == CONNECTION_OK; }

  /// Runs one statement; throws StoreError (PgUniqueViolation for 23505).
  Result Exec(const char* sql, const PgParams& params = {}) {
    const auto values = params.Pointers();
    PGresult* r = PQexecParams(m_c, sql, params.Count(), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r);
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const std::string why = std::string(PQerrorMessage(m_c)) + " in " + sql;
    const bool unique = state && std::string(state) == "23505";
    PQclear(r);
    if (unique) throw PgUniqueViolation(why);
    throw StoreError(why);
  }

 private:
  PGconn* m_c;
};

/// A connection taken from the pool for one method; back when this goes.
class PooledConn {
 public:
  explicit PooledConn(PgStore& store) : m_store(store), m_conn(store.Acquire()) {}
  ~PooledConn() { m_store.Release(std::move(m_conn)); }
  PgStore::Conn* operator->() { return m_conn.get(); }
  PgStore::Conn& operator*() { return *m_conn; }

 private:
  PgStore& m_store;
  std::unique_ptr<PgStore::Conn> m_conn;
};

/// BEGIN now, ROLLBACK unless committed.
class PgTransaction {
 public:
  explicit PgTransaction(PgStore::Conn& c) : m_c(c) { m_c.Exec("BEGIN"); }
  ~PgTransaction() {
    if (!m_done) PQclear(PQexec(m_c.Raw(), "ROLLBACK"));
  }
  void Commit() {
    m_c.Exec("COMMIT");
    m_done = true;
  }

 private:
  PgStore::Conn& m_c;
  bool m_done = false;
};

/// Locks the account rows of `a` and `b` (in id order, so two writers never
/// wait on each other crosswise): writes between two players are serialised
/// across every server sharing the database.
inline void LockPair(PgStore::Conn& c, Uid a, Uid b) {
  c.Exec("SELECT uid FROM accounts WHERE uid IN ($1,$2) ORDER BY uid FOR UPDATE",
         PgParams().Add(std::int64_t{a}).Add(std::int64_t{b}));
}

}  // namespace ferrox::account
