#pragma once
// A fresh database in the PostgreSQL cluster FERROX_TEST_PG names, dropped
// (with its connections) when this goes.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace ferrox::account::testing {

/// True when the tests are to run against PostgreSQL (FERROX_ACCOUNT_STORE=postgresql).
inline bool UsesPostgres() {
  const char* store = std::getenv("FERROX_ACCOUNT_STORE");
  return store && std::string(store) == "postgresql";
}

class PgTestDatabase {
 public:
  static bool Available() { return std::getenv("FERROX_TEST_PG") != nullptr; }

  PgTestDatabase() {
    static std::atomic<int> counter{0};
    m_name = "ferrox_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    Admin("CREATE DATABASE " + m_name);
  }
  ~PgTestDatabase() { Admin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)"); }

  /// Runs `sql` in this database; the rows it returned (-1 when it failed).
  int Run(const std::string& sql) const {
    PGconn* c = PQconnectdb(Url().c_str());
    int rows = -1;
    if (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) rows = PQntuples(r);
      PQclear(r);
    }
    PQfinish(c);
    return rows;
  }

  /// The cluster's URL with this database in place of "postgres".
  std::string Url() const {
    std::string url = std::getenv("FERROX_TEST_PG");
    const auto at = url.find("/postgres");
    return at == std::string::npos ? url : url.replace(at, 9, "/" + m_name);
  }

 private:
  static void Admin(const std::string& sql) {
    PGconn* c = PQconnectdb(std::getenv("FERROX_TEST_PG"));
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
  }
  std::string m_name;
};

}  // namespace ferrox::account::testing
