// Two `ferrox run net_echo --room` processes against the real room server:
// each player's machines hear the other's "rpc", "rpc_s" and "rpc_d" and
// read the values back.
#include <string>
#include <thread>
#include <vector>

#include "tests/client/session/scene_run_fixture.h"

namespace {

using namespace std::chrono_literals;
using ferrox::session::test::Bin;
using ferrox::session::test::Scenes;
using NetEchoE2E = ferrox::session::test::SceneRunTest;

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

/// Reads until the child ends (or `within` passes) and returns everything it printed.
std::vector<std::string> Drain(ferrox::bots::ChildProcess& c, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (c.Running() && std::chrono::steady_clock::now() < deadline) {
    c.ReadLines(100ms);
    c.Poll();
  }
  c.ReadLines();
  return c.Output();
}

TEST_F(NetEchoE2E, TwoRunsTalkThroughTheRoomServer) {
  ferrox::bots::ChildProcess server;
  const std::string address = StartRoomServer(server);
  ASSERT_FALSE(address.empty());
  std::string line;

  auto run = [&](const std::string& id, const std::string& nick, const char* seconds, ferrox::bots::ChildProcess& c) {
    ASSERT_TRUE(StartRun(c, "net_echo", address, id, nick, seconds));
  };
  ferrox::bots::ChildProcess alice, bob;
  // Alice creates the room and stays long enough for a slow machine; bob,
  // arriving later, joins it, pings, and ends by himself.
  run("1", "alice", "60", alice);
  ASSERT_TRUE(alice.WaitForLine("Echo/Sender: Join -> Ping", 30s, line));
  run("2", "bob", "10", bob);
  const auto bobOut = Drain(bob, 60s);
  EXPECT_EQ(bob.Poll(), 0);
  ASSERT_TRUE(alice.WaitForLine("Machine Net Proxy/Shown: data arrived", 30s, line));
  alice.Stop();
  const auto aliceOut = alice.Output();

  EXPECT_TRUE(Has(aliceOut, "Echo/Sender: Ping -> Answer (ECHO PING)"));
  EXPECT_TRUE(Has(bobOut, "Echo/Sender: Ping -> Text (ECHO BACK)"));
  EXPECT_TRUE(Has(aliceOut, "bob sent RPC string:hello from Fsm Event:ECHO TEXT"));
  EXPECT_TRUE(Has(bobOut, "alice sent RPC data len:3 from Fsm Event:ECHO DATA"));
  for (const auto* out : {&aliceOut, &bobOut}) {
    EXPECT_TRUE(Has(*out, "post NET / JOINED ROOM broadcasting"));
    EXPECT_TRUE(Has(*out, "Machine Net Proxy/Shown: text arrived said=hello"));
    EXPECT_TRUE(Has(*out, "Echo/Sender: Data -> Done (FINISHED)"));
  }
  EXPECT_TRUE(
      Has(aliceOut, "Machine Net Proxy/Shown: data arrived from=bob, gotCount=8, gotWord=hello, gotWhere=(1, 2, 3)"));
  EXPECT_TRUE(
      Has(bobOut, "Machine Net Proxy/Shown: data arrived from=alice, gotCount=8, gotWord=hello, gotWhere=(1, 2, 3)"));
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(NetEchoE2E, BadRoomAddressIsRefused) {
  ferrox::bots::ChildProcess c;
  ASSERT_TRUE(c.Start({Bin("ferrox"), "run", "net_echo", "--scenes", Scenes(), "--room", "nowhere", "--nick", "x"}));
  Drain(c, 30s);
  EXPECT_EQ(c.Poll(), 2);
}

}  // namespace
