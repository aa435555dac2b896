// Two `ferrox run match --room` processes against the real room server: the
// match scene loads clean, each player spawns a fresh own role, and each sees
// the other's arrive on a pooled object of the German side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/bots/child_process.h"

namespace {

using namespace std::chrono_literals;

std::string Bin(const std::string& name) { return std::string(FERROX_BIN_DIR) + "/" + name; }
std::string Scenes() { return std::string(FERROX_SOURCE_DIR) + "/game/scenes"; }

class MatchSceneE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ferrox-match-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string m_dir;
};

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

TEST_F(MatchSceneE2E, TwoPlayersSeeEachOthersRolesFromThePool) {
  ferrox::bots::ChildProcess server;
  ASSERT_TRUE(server.Start({Bin("ferrox-room-server"), "--listen", "127.0.0.1:0"})) << server.Error();
  std::string line;
  ASSERT_TRUE(server.WaitForLine("listening on ", 20s, line));
  const std::string address = line.substr(std::string("listening on ").size());
  auto run = [&](const std::string& id, const std::string& nick, const char* seconds, ferrox::bots::ChildProcess& c) {
    ASSERT_TRUE(c.Start({Bin("ferrox"), "run", "match", "--scenes", Scenes(), "--room", address, "--user-id", id,
                         "--nick", nick, "--seconds", seconds}))
        << c.Error();
  };
  ferrox::bots::ChildProcess alice, bob;
  run("1", "alice", "60", alice);
  ASSERT_TRUE(alice.WaitForLine("Spawn/Spawn: SpawnRole -> InPlay (FINISHED)", 30s, line));
  run("2", "bob", "60", bob);
  ASSERT_TRUE(bob.WaitForLine("sending NET INSTANTIATE event to 0000_remote", 30s, line));
  ASSERT_TRUE(alice.WaitForLine("sending NET INSTANTIATE event to 0000_remote", 30s, line));
  bob.Stop();
  ASSERT_TRUE(alice.WaitForLine("Machine net proxy:OnPlayerDisconneced: #2 'bob'", 30s, line));
  alice.Stop();
  for (auto* c : {&alice, &bob}) {
    const auto out = c->Output();
    EXPECT_EQ(Count(out, "Spawn/Spawn: Templates -> Offline (FINISHED)"), 1);
    EXPECT_EQ(Count(out, "sending NET INSTANTIATE event to Role_0000"), 1);  // the own role, a fresh copy
    EXPECT_EQ(Count(out, "sending NET INSTANTIATE event to 0000_remote"), 1);
    for (const auto& l : out) EXPECT_EQ(l.find("pool has no free role object"), std::string::npos) << l;
  }
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
