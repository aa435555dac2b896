// The friend cycle through the game's own actions against the real account
// server: two players share this process and take turns, as each request is
// a connection of its own and only the signed-in id changes between them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <future>
#include <thread>

#include "account/enums.pb.h"
#include "client/core/event_dispatch.h"
#include "client/publisher/toast_utils.h"
#include "client/social/social_fixture.h"
#include "client/social/social_request.h"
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
    server = std::make_unique<ServerProcess>(dir + "/acc.db", dir + "/acc.log", serverArgs);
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

  std::vector<std::string> serverArgs;  // set by a subclass's constructor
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

// Under --require-session every social request must carry the signed-in
// player's session: the client's do, so the whole cycle works, and one made
// with another player's uid is refused and shown, storing nothing.
class FriendCycleSessionTest : public FriendCycleServerTest {
 protected:
  FriendCycleSessionTest() { serverArgs = {"--require-session"}; }
  void SetUp() override {
    FriendCycleServerTest::SetUp();
    EventDispatch::instance().AddEvent(publisher::kToastEvent, EventHandler(this, &FriendCycleSessionTest::OnToast));
  }
  void TearDown() override {
    EventDispatch::instance().RemoveEvent(publisher::kToastEvent, EventHandler(this, &FriendCycleSessionTest::OnToast));
    FriendCycleServerTest::TearDown();
  }

  // Registers and signs in over the wire; the session is the client's to use.
  std::uint32_t Player(const std::string& name, const std::string& nick) {
    const std::uint32_t uid = peer->NewPlayer(name, nick);
    sessions[uid] = peer->Login(name, account::testing::kDigestA).szsession();
    return uid;
  }
  std::string RunAs(std::uint32_t self, const char* op) {
    account::PlayerInfoProxy::instance().szSession = sessions[self];
    return Run(self, op);
  }
  // What the server holds for `uid`, asked with its own session.
  AccountPeer As(std::uint32_t uid) const {
    AccountPeer p(server->Port());
    p.UseSession(sessions.at(uid));
    return p;
  }
  void OnToast(const engine::ParamArr& args) {
    if (!args.empty()) toasts.push_back(args[0].AsString());
  }

  std::map<std::uint32_t, std::string> sessions;
  std::vector<std::string> toasts;
};

TEST_F(FriendCycleSessionTest, TheClientsRequestsCarryTheSessionAndAStolenUidIsRefused) {
  const std::uint32_t a = Player("alpha004", "Alpha");
  const std::uint32_t b = Player("bravo004", "Bravo");
  auto& lists = FriendListProxy::instance();
  applyField->SetText(std::to_string(b));
  EXPECT_EQ(RunAs(a, "ApplyFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return As(b).Notices(b).aplylist_size() == 1; }));
  EXPECT_EQ(RunAs(b, "UpdateFriendApplyList"), "LISTS");
  ASSERT_TRUE(lists.applyList && lists.applyList->size() == 1u);
  EXPECT_EQ(RunAs(b, "AgreeFriend"), "FINISHED");
  ASSERT_TRUE(StepUntil([&] { return !As(a).Friends(a).empty(); }));
  EXPECT_EQ(RunAs(a, "GetFriendList"), "SHOWN");
  ASSERT_TRUE(lists.friendList && lists.friendList->size() == 1u);
  EXPECT_TRUE(toasts.empty()) << toasts.front();

  // b's session, a's uid: the chat is refused, the player told, nothing stored.
  social::FriendMailProxy::instance().OneFriend = lists.friendList->front();  // b, as a's friend
  social::MailProxy::instance().message = "written by b in a's name";
  account::PlayerInfoProxy::instance().szSession = sessions[b];
  EXPECT_EQ(Run(a, "SendMessage"), "SENT");
  ASSERT_TRUE(StepUntil([&] { return !toasts.empty(); })) << "the refusal was not shown";
  EXPECT_NE(toasts.front().find("names " + std::to_string(a)), std::string::npos) << toasts.front();
  EXPECT_EQ(As(b).Notices(b).messagelist_size(), 0);

  // A chat longer than the window holds is refused before it is sent.
  toasts.clear();
  social::MailProxy::instance().message = std::string(201, 'x');
  EXPECT_EQ(RunAs(a, "SendMessage"), "SENT");
  ASSERT_TRUE(StepUntil([&] { return !toasts.empty(); }));
  EXPECT_EQ(toasts.front(), social::kChatTooLongToast);
  social::MailProxy::instance().message = std::string(200, 'x');
  EXPECT_EQ(RunAs(a, "SendMessage"), "SENT");
  ASSERT_TRUE(StepUntil([&] { return As(b).Notices(b).messagelist_size() == 1; }));
}

}  // namespace
}  // namespace ferrox::test
