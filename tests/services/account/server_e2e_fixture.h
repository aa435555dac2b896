#pragma once
// The real server process on a free loopback port with its own database and
// log in a temporary folder, and a peer that speaks to it. With
// FERROX_ACCOUNT_STORE=postgresql the database is a fresh one in the cluster
// FERROX_TEST_PG names (scripts/with-postgres starts a throwaway one); the
// test is skipped when there is none.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/account/account_peer.h"
#include "services/account/pg_test_database.h"
#include "services/account/server_process.h"
#include "services/account/temp_dir.h"

namespace ferrox::account::testing {

class ServerE2E : public ::testing::Test {
 protected:
  /// The --db value every server of this test uses (one database per test).
  std::string Db() {
    if (!UsesPostgres()) return dir.File("acc.db");
    if (!pg) pg = std::make_unique<PgTestDatabase>();
    return pg->Url();
  }
  /// Arguments every server of this test gets, before `extra`.
  std::vector<std::string> StoreArgs() {
    if (!UsesPostgres()) return {};
    // Servers sharing a database share the pepper.
    const std::string pepper = dir.File("pepper");
    if (std::ifstream(pepper).peek() == EOF) {
      std::ofstream(pepper) << "a pepper of thirty-two bytes......";
      std::filesystem::permissions(pepper, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    return {"--pepper-file", pepper};
  }
  std::unique_ptr<ServerProcess> Launch(std::vector<std::string> extra, const std::string& log) {
    std::vector<std::string> args = StoreArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(Db(), log, std::move(args));
  }
  void StartServer(std::vector<std::string> extra = {}) {
    server = Launch(std::move(extra), dir.File("server.log"));
    ASSERT_NE(server->Port(), 0) << "server did not start: " << server->FirstLine() << "\n" << Log();
    peer = std::make_unique<AccountPeer>(server->Port());
  }
  void SetUp() override {
    if (UsesPostgres() && !PgTestDatabase::Available()) GTEST_SKIP() << "FERROX_TEST_PG is not set";
    StartServer();
  }
  std::string Log(const std::string& name = "server.log") const {
    std::ifstream in(dir.File(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  TempDir dir;
  std::unique_ptr<PgTestDatabase> pg;  // declared before the servers: dropped after they stop
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<AccountPeer> peer;
};

}  // namespace ferrox::account::testing
