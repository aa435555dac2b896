// Three `ferrox run match` processes against the real room server with its
// voice server: every bot talks on the talk button, the two Germans hear each
// other in the German group and nothing else, the American hears no German.
#include <cstdio>
#include <string>

#include "tests/client/session/scene_run_fixture.h"

namespace {

using namespace std::chrono_literals;
using MatchVoiceE2E = ferrox::session::test::SceneRunTest;
using ferrox::session::test::Bin;

struct Voice {
  double sent = -1, heard = -1;
  std::string groups;
};

Voice VoiceLine(const std::vector<std::string>& lines) {
  Voice v;
  for (const auto& l : lines) {
    char groups[256] = "";
    if (std::sscanf(l.c_str(), "voice: sent %lf s, heard %lf s, frames heard by group: %255[^\n]", &v.sent, &v.heard,
                    groups) >= 2)
      v.groups = groups;
  }
  return v;
}

TEST_F(MatchVoiceE2E, BotsTalkAndOnlyTheirOwnSideHearsThem) {
  ferrox::bots::ChildProcess server;
  ASSERT_TRUE(server.Start({Bin("ferrox-room-server"), "--listen", "127.0.0.1:0", "--voice-listen", "127.0.0.1:0"}))
      << server.Error();
  std::string line;
  // The room port's line comes first; the voice port's follows it.
  ASSERT_TRUE(server.WaitForLine("voice listening on ", 20s, line));
  std::string address;
  for (const auto& l : server.Output())
    if (l.rfind("listening on ", 0) == 0) address = l.substr(std::string("listening on ").size());
  ASSERT_FALSE(address.empty());

  // Sides go by arrival: alice German, bob American, carol German (German on a tie).
  ferrox::bots::ChildProcess alice, bob, carol;
  ASSERT_TRUE(StartRun(alice, "match", address, "1", "alice", "24"));
  ASSERT_TRUE(alice.WaitForLine("Voice/Voice: Startup -> Talk (FINISHED)", 30s, line));
  ASSERT_TRUE(StartRun(bob, "match", address, "2", "bob", "12"));
  ASSERT_TRUE(bob.WaitForLine("Voice/Voice: Startup -> Talk (FINISHED)", 30s, line));
  ASSERT_TRUE(StartRun(carol, "match", address, "3", "carol", "12"));
  for (auto* c : {&bob, &carol, &alice}) {
    ASSERT_TRUE(c->WaitForLine("voice: sent ", 60s, line));
    c->Stop();
  }
  const Voice a = VoiceLine(alice.Output()), b = VoiceLine(bob.Output()), c = VoiceLine(carol.Output());
  // Each bot holds the button 1.5 s of every 5.5 s.
  for (const Voice* v : {&a, &b, &c}) EXPECT_GE(v->sent, 1.0);
  for (const Voice* v : {&a, &c}) {
    EXPECT_GE(v->heard, 1.0);
    EXPECT_EQ(v->groups.find(' '), std::string::npos) << "one group only: " << v->groups;
    EXPECT_EQ(v->groups.rfind("70=", 0), 0u) << "Germans hear the German group: " << v->groups;
  }
  EXPECT_EQ(b.heard, 0) << "the only American hears no German: " << b.groups;
  // Carol talked only while alice was there, so alice heard all of it (loopback loses nothing).
  EXPECT_NEAR(a.heard, c.sent, 0.2);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
