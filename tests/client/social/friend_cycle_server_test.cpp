// The friend cycle through the game's own actions against the real account
// server: two players share this process and take turns, as each request is
// a connection of its own and only the signed-in id changes between them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "account/enums.pb.h"
#include "client/social/social_fixture.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "tests/services/account/account_peer.h"
#include "tests/services/account/server_process.h"

namespace ferrox::test {
namespace {

using account::testing::AccountPeer;
using account::testing::ServerProcess;
using social::FriendListProxy;

class FriendCycleServerTest : public SocialTestBase {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "ferrox-social-server-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    server = std::make_unique<ServerProcess>(dir + "/acc.db", dir + "/acc.log");
    ASSERT_NE(server->Port(), 0) << server->FirstLine();
    peer = std::make_unique<AccountPeer>(server->Port());
    StartClient(server->Port());

    engine::Scene& s = eng.scene();
    engine::GameObject& box = s.CreateObject("ApplyBox");
    applyField = &box.AddComponent<engine::InputField>();
    SetObject("ApplyFriendIDObject", &box);
    marker = &s.CreateObject("Marker");
    marker->SetActive(false);
    SetObject("MarkerVar", marker);
    engine::GameObject& notify = s.CreateObject("NotifyPanel");
    noticeRows = &s.CreateObject("ItemList", &notify);
    engine::GameObject& item = s.CreateObject("item");
    item.AddComponent<engine::Button>();
    s.CreateObject("IsRead", &item);
    s.CreateObject("datetime", &item).AddComponent<engine::Text>();
    s.CreateObject("NickTxt", &item).AddComponent<engine::Text>();
    item.SetActive(false);
    SetObject("NotifyParent", &notify);
    SetObject("NotifyPrefab", &item);
  }
  void TearDown() override {
    SocialTestBase::TearDown();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  /// Runs one friend operation as `self` until the machine leaves its state.
  std::string Run(std::uint32_t self, const char* op) {
    account::PlayerInfoProxy::instance().uid = self;
    fsm::Machine& m = Make({{"type", "FerroxFriendAction"},
                            {"FriendNetType", op},
                            {"ShowFriendListEvent", "SHOWN"},
                            {"GetApplyListEvent", "LISTS"},
                            {"SendMessageEvent", "SENT"},
                            {"HasNewMessageTagObject", {{"var", "MarkerVar"}, {"global", true}}}},
                           {"SHOWN", "LISTS", "SENT", "FINISHED"});
    m.SendEvent("GO");
    // As a scene's machine is, every frame.
    EXPECT_TRUE(StepUntil([&] {
      m.Update(1.0f / 60);
      return m.ActiveStateName() != "Act";
    })) << op
        << " got no answer";
    return m.ActiveStateName();
  }
  std::vector<std::string> NoticeSentences() {
    fsm::Machine& m = Make({{"type", "ShowFriendApplyListAction"}, {"showMailFsmEvent", "OPEN"}});
    m.SendEvent("GO");
    eng.Step(1.0f / 60);  // rows of an earlier listing go at the end of the frame
    std::vector<std::string> out;
    for (engine::GameObject* row : noticeRows->children())
      out.push_back(row->Find("NickTxt")->GetComponent<engine::Text>()->text());
    m.SendEvent("LEAVE");
    eng.Step(1.0f / 60);
    return out;
  }

  std::string dir;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<AccountPeer> peer;
  engine::InputField* applyField = nullptr;
  engine::GameObject* marker = nullptr;
  engine::GameObject* noticeRows = nullptr;
};

TEST_F(FriendCycleServerTest, ApplyAgreeChatRemoveAsEachSideSeesIt) {
  const std::uint32_t a = peer->NewPlayer("alpha001", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo001", "Bravo");
  auto& lists = FriendListProxy::instance();

  applyField->SetText(std::to_string(b));
  EXPECT_EQ(Run(a, "ApplyFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return peer->Notices(b).aplylist_size() == 1; }));

  // b sees the application, the marker lights, and agrees to it.
  EXPECT_EQ(Run(b, "UpdateFriendApplyList"), "LISTS");
  ASSERT_TRUE(lists.applyList && lists.applyList->size() == 1u);
  EXPECT_EQ(lists.applyList->front().userid(), a);
  EXPECT_TRUE(marker->activeSelf());
  EXPECT_EQ(NoticeSentences(), std::vector<std::string>{"Alpha向你提交了好友请求"});
  EXPECT_EQ(Run(b, "AgreeFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return !peer->Friends(a).empty(); }));
  EXPECT_EQ(Run(b, "GetFriendList"), "SHOWN");
  ASSERT_TRUE(lists.friendList && lists.friendList->size() == 1u);
  EXPECT_EQ(lists.friendList->front().userid(), a);
  EXPECT_EQ(lists.friendList->front().nick(), "Alpha");

  // b writes to a; a's lists carry the message and the agreement.
  social::FriendMailProxy::instance().OneFriend = lists.friendList->front();
  social::MailProxy::instance().message = "see you on the beach";
  EXPECT_EQ(Run(b, "SendMessage"), "SENT");
  ASSERT_TRUE(StepUntil([&] { return peer->Notices(a).messagelist_size() == 1; }));
  marker->SetActive(false);
  EXPECT_EQ(Run(a, "UpdateFriendApplyList"), "LISTS");
  ASSERT_TRUE(lists.mailList && lists.mailList->size() == 1u);
  EXPECT_EQ(lists.mailList->front().message(), "see you on the beach");
  EXPECT_EQ(lists.mailList->front().userid(), b);
  EXPECT_TRUE(marker->activeSelf());
  const auto sentences = NoticeSentences();
  EXPECT_NE(std::find(sentences.begin(), sentences.end(), "Bravo向你发送了一条消息"), sentences.end());
  EXPECT_NE(std::find(sentences.begin(), sentences.end(), "Bravo同意了你的好友请求"), sentences.end());

  // a removes b: both friend lists are empty afterwards.
  EXPECT_EQ(Run(a, "GetFriendList"), "SHOWN");
  ASSERT_TRUE(lists.friendList && lists.friendList->size() == 1u);
  social::FriendMailProxy::instance().OneFriend = lists.friendList->front();
  EXPECT_EQ(Run(a, "RemoveFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return peer->Friends(b).empty(); }));
  EXPECT_EQ(Run(a, "GetFriendList"), "SHOWN");
  EXPECT_TRUE(!lists.friendList || lists.friendList->empty());
}

TEST_F(FriendCycleServerTest, RefusedApplicationReachesTheApplicant) {
  const std::uint32_t a = peer->NewPlayer("alpha002", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo002", "Bravo");
  applyField->SetText(std::to_string(b));
  EXPECT_EQ(Run(a, "ApplyFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return peer->Notices(b).aplylist_size() == 1; }));
  EXPECT_EQ(Run(b, "UpdateFriendApplyList"), "LISTS");
  EXPECT_EQ(Run(b, "RefuseFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return peer->Notices(a).refuselist_size() == 1; }));
  EXPECT_EQ(Run(a, "UpdateFriendApplyList"), "LISTS");
  const auto sentences = NoticeSentences();
  EXPECT_NE(std::find(sentences.begin(), sentences.end(), "Bravo拒绝了你的好友请求"), sentences.end());
  EXPECT_TRUE(peer->Friends(a).empty());
}

// The lobby removes a friend and at once asks for the list again, while the
// removal's connect is still in progress: the link drops that ask. The list
// must still come, and show what the server stored.
TEST_F(FriendCycleServerTest, ListAskedWhileTheRemovalConnectsStillComesAndShowsTheRemoval) {
  const std::uint32_t a = peer->NewPlayer("alpha003", "Alpha");
  const std::uint32_t b = peer->NewPlayer("bravo003", "Bravo");
  auto& lists = FriendListProxy::instance();
  applyField->SetText(std::to_string(b));
  EXPECT_EQ(Run(a, "ApplyFriend"), "FINISHED");
  EXPECT_EQ(Run(b, "UpdateFriendApplyList"), "LISTS");
  EXPECT_EQ(Run(b, "AgreeFriend"), "FINISHED");
  EXPECT_EQ(Run(a, "GetFriendList"), "SHOWN");
  ASSERT_TRUE(lists.friendList && lists.friendList->size() == 1u);
  social::FriendMailProxy::instance().OneFriend = lists.friendList->front();

  // The removal's connect completes only after the refresh has been asked.
  account::PlayerInfoProxy::instance().uid = a;
  ASSERT_TRUE(StepUntil([] { return NetMgr::instance().accsocket()->Idle(); }));
  std::promise<void> asked;
  HoldNextConnect(asked.get_future().share());
  fsm::Machine& m = RemoveThenRefresh();
  m.SendEvent("GO");
  EXPECT_EQ(m.ActiveStateName(), "Refresh");
  for (int i = 0; i < 5; ++i) {
    eng.Step(1.0f / 60);
    m.Update(1.0f / 60);
  }
  asked.set_value();
  EXPECT_TRUE(StepUntil([&] {
    m.Update(1.0f / 60);
    return m.ActiveStateName() == "Shown";
  })) << "the list asked after the removal never came";
  EXPECT_TRUE(peer->Friends(a).empty());
  ASSERT_TRUE(lists.friendList.has_value());
  EXPECT_TRUE(lists.friendList->empty()) << "Bravo is still listed after the removal";
}

}  // namespace
}  // namespace ferrox::test
