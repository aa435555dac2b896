// Two `ferrox run match --room` processes against the real room server: the
// match scene loads clean, the master puts the first player on the German
// side and the second on the American, each spawns a fresh own role of its
// side, and each sees the other's arrive on a pooled object of that side.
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
  ASSERT_TRUE(alice.WaitForLine("sending NET INSTANTIATE event to 0001_remote", 30s, line));
  ASSERT_TRUE(bob.WaitForLine("sending NET INSTANTIATE event to playerController_0001", 30s, line));
  bob.Stop();
  ASSERT_TRUE(alice.WaitForLine("Machine net proxy:OnPlayerDisconneced: #2 'bob'", 30s, line));
  alice.Stop();
  struct Expect {
    ferrox::bots::ChildProcess* run;
    const char* own;
    const char* other;
  };
  for (const Expect& e :
       {Expect{&alice, "playerController_0000", "0001_remote"}, Expect{&bob, "playerController_0001", "0000_remote"}}) {
    const auto out = e.run->Output();
    EXPECT_EQ(Count(out, "Spawn/Spawn: ChooseSide -> SpawnRole (FINISHED)"), 1);
    EXPECT_EQ(Count(out, std::string("sending NET INSTANTIATE event to ") + e.own), 1);  // the own role, a fresh copy
    EXPECT_EQ(Count(out, std::string("sending NET INSTANTIATE event to ") + e.other), 1);
    for (const auto& l : out) {
      EXPECT_EQ(l.find("pool has no free role object"), std::string::npos) << l;
      EXPECT_EQ(l.find("[engine error]"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
