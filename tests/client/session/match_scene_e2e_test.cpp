// Two `ferrox run match --room` processes against the real room server: the
// match scene loads clean, each player spawns a fresh own role, and each sees
// the other's arrive on a pooled object of the German side.
#include <string>
#include <vector>

#include "tests/client/session/scene_run_fixture.h"

namespace {

using namespace std::chrono_literals;
using MatchSceneE2E = ferrox::session::test::SceneRunTest;

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

TEST_F(MatchSceneE2E, TwoPlayersSeeEachOthersRolesFromThePool) {
  ferrox::bots::ChildProcess server;
  const std::string address = StartRoomServer(server);
  ASSERT_FALSE(address.empty());
  std::string line;
  auto run = [&](const std::string& id, const std::string& nick, const char* seconds, ferrox::bots::ChildProcess& c) {
    ASSERT_TRUE(StartRun(c, "match", address, id, nick, seconds));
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
