// The friend list refreshed after a removal, against a scripted account
// server on a real loopback socket that plays out the two ways a refresh
// went stale under load: the link dropped a request made while another
// connect was in progress, and an answer to a list asked before the removal
// arrived after it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "client/net/messages/friend_messages.h"
#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"
#include "client/social/social_fixture.h"
#include "tests/client/net/scripted_peer.h"

namespace ferrox::test {
namespace {

using social::FriendListProxy;

std::vector<std::uint8_t> Packet(std::uint16_t id, const google::protobuf::Message& m) {
  std::string body, error;
  EXPECT_TRUE(wire::EncodeMessage(m, &body, &error)) << error;
  return FramePacket(id, body);
}

std::vector<std::uint8_t> FriendList(std::initializer_list<std::pair<std::uint32_t, const char*>> friends) {
  ProtocolVo::S2CFRXFreindListResult m;
  for (auto [id, nick] : friends) {
    auto* f = m.add_userlist();
    f->set_userid(id);
    f->set_nick(nick);
  }
  return Packet(S2CFRXFreindListResultResponse::kId, m);
}

class ListRefreshTest : public SocialTestBase {
 protected:
  /// Steps frames, updating the machines as a scene does, until `done` holds.
  bool Run(const std::function<bool()>& done) {
    return StepUntil([&] {
      for (auto& m : machines) m->Update(1.0f / 60);
      return done();
    });
  }

  std::uint16_t MsgId(const std::vector<std::uint8_t>& packet) { return ReadPakHead(packet.data()).msgid; }
};

TEST_F(ListRefreshTest, RemovalDroppedByABusyLinkIsSentAgainAndTheListShownIsTheServersAfterIt) {
  constexpr std::uint32_t kBravo = 7;
  ScriptedPeer peer({
      // An ask of the list from before the removal, answered late, as before.
      PeerScript().ReadRequest().WaitRelease().Send(FriendList({{kBravo, "布拉沃"}})).Close(),
      // The removal.
      PeerScript()
          .ReadRequest()
          .Send(Packet(S2CFRXRemoveFriendResultResponse::kId, ProtocolVo::S2CFRXRemoveFriendResult()))
          .Close(),
      // The refresh: answered once the late answer above is on its way.
      PeerScript().ReadRequest().Signal().WaitRelease().Pause(200).Send(FriendList({})).Close(),
  });
  StartClient(peer.port());
  social::Friend bravo;
  bravo.set_userid(kBravo);
  bravo.set_nick("布拉沃");
  social::FriendMailProxy::instance().OneFriend = bravo;
  FriendListProxy::instance().friendList = std::vector<social::Friend>{bravo};

  // The earlier ask's connect stays in progress until `written` is set.
  ASSERT_TRUE(NetMgr::instance().ConnectAccServer());
  std::promise<void> written;
  HoldNextConnect(written.get_future().share());
  fsm::Machine& earlier = Make({{"type", "FerroxFriendAction"}, {"FriendNetType", "GetFriendList"}});
  earlier.SendEvent("GO");
  earlier.SendEvent("LEAVE");

  fsm::Machine& lobby = RemoveThenRefresh();
  lobby.SendEvent("GO");
  EXPECT_EQ(lobby.ActiveStateName(), "Refresh");  // the removal lets the machine move on
  for (int i = 0; i < 10; ++i) {
    eng.Step(1.0f / 60);
    lobby.Update(1.0f / 60);
  }
  EXPECT_LE(peer.Accepted(), 1) << "only the earlier ask has a connection yet";

  written.set_value();
  ASSERT_TRUE(Run([&] { return peer.WaitSignal(1, std::chrono::milliseconds(0)); }))
      << "the removal and the refresh after it never reached the server";
  peer.Release();
  ASSERT_TRUE(Run([&] { return lobby.ActiveStateName() == "Shown"; })) << "the refresh got no answer";
  ASSERT_TRUE(FriendListProxy::instance().friendList.has_value());
  EXPECT_TRUE(FriendListProxy::instance().friendList->empty()) << "the list shown predates the removal";

  // The refresh may have been asked again while its answer was on the way (frames outrun the peer's pause).
  const auto requests = peer.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(MsgId(requests[0]), C2SFRXFreindListInfoRequest::kId);
  EXPECT_EQ(MsgId(requests[1]), C2SFRXRemoveFriendInfoRequest::kId);
  for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_EQ(MsgId(requests[i]), C2SFRXFreindListInfoRequest::kId);
  // The late answer, however late, never replaces the list.
  int after = 0;
  ASSERT_TRUE(Run([&] { return NetMgr::instance().accsocket()->Idle() && ++after > 10; }));
  EXPECT_TRUE(FriendListProxy::instance().friendList->empty());
}

}  // namespace
}  // namespace ferrox::test
