#pragma once
// The real server process on a free loopback port with its own database and
// log in a temporary folder, and a peer that speaks to it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/account/account_peer.h"
#include "services/account/server_process.h"
#include "services/account/temp_dir.h"

namespace ferrox::account::testing {

class ServerE2E : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> extra = {}) {
    server = std::make_unique<ServerProcess>(dir.File("acc.db"), dir.File("server.log"), std::move(extra));
    ASSERT_NE(server->Port(), 0) << "server did not start: " << server->FirstLine() << "\n" << Log();
    peer = std::make_unique<AccountPeer>(server->Port());
  }
  void SetUp() override { StartServer(); }
  std::string Log() const {
    std::ifstream in(dir.File("server.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  TempDir dir;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<AccountPeer> peer;
};

}  // namespace ferrox::account::testing
