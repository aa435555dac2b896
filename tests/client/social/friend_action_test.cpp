/*
 * Drives the friend actions of the state machines against a capturing server and checks the
 * request that goes out, the state the machine ends in and what the friend proxies hold. A test
 * fills proxies, input fields or scene variables first, enters the action with GO, then reads a
 * request with NextRequest or hands in an answer with Deliver. The proxies are singletons, so what
 * one machine stores is seen by the next one in the same test.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "account/enums.pb.h"
#include "client/net/messages/friend_messages.h"
#include "client/social/ferrox_friend_action.h"
#include "client/social/social_fixture.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"

namespace ferrox::test {
namespace {

using social::FriendListProxy;
using social::FriendMailProxy;
using social::MailProxy;

// The event names are the ones tests pass to Make, which leads each to a state of the same name,
// so ActiveStateName tells which event fired and Act means none did.
nlohmann::json FriendAction(const char* op) {
  return {{"type", "FerroxFriendAction"},
          {"FriendNetType", op},
          {"ShowFriendListEvent", "SHOWN"},
          {"GetApplyListEvent", "LISTS"},
          {"SendMessageEvent", "SENT"}};
}

TEST_F(SocialTest, ApplySendsTheTypedIdAndRefusesText) {
  engine::GameObject& box = eng.scene().CreateObject("ApplyBox");
  auto& field = box.AddComponent<engine::InputField>();
  SetObject("ApplyFriendIDObject", &box);

  field.SetText("4242");
  fsm::Machine& m = Make(FriendAction("ApplyFriend"), {"SHOWN", "LISTS", "SENT", "FINISHED"});
  m.SendEvent("GO");
  ProtocolVo::C2SFRXAddFriendInfo sent;
  ASSERT_TRUE(NextRequest(C2SFRXAddFriendInfoRequest::kId, sent));
  EXPECT_EQ(sent.selfid(), kMe);
  EXPECT_EQ(sent.friendid(), 4242u);
  EXPECT_EQ(m.ActiveStateName(), "FINISHED");

  // Each text fails to be a 32-bit unsigned id: 12x only starts with digits, and 4294967296 is
  // 2^32, one more than the largest id. The action still finishes, so only the server's silence
  // shows the refusal.
  for (const char* bad : {"abc", "12x", "-5", "4294967296", ""}) {
    field.SetText(bad);
    fsm::Machine& again = Make(FriendAction("ApplyFriend"), {"FINISHED"});
    again.SendEvent("GO");
    EXPECT_EQ(again.ActiveStateName(), "FINISHED") << bad;
  }
  CapturedPacket p;
  EXPECT_FALSE(server.Next(p, std::chrono::milliseconds(200)));
}

// A list asked after a change waits for the server to answer the change, and
// no longer than ServerChanges::kAnswerSeconds of frame time (this server
// answers nothing).
TEST_F(SocialTest, ListsAreAskedAfterTheChangeBeforeThemIsAnsweredOrGivenUp) {
  engine::GameObject& box = eng.scene().CreateObject("ApplyBox");
  box.AddComponent<engine::InputField>().SetText("4242");
  SetObject("ApplyFriendIDObject", &box);
  fsm::Machine& apply = Make(FriendAction("ApplyFriend"), {"FINISHED"});
  // This request is never answered, which makes it the change the fetch below has to wait for.
  apply.SendEvent("GO");
  ProtocolVo::C2SFRXAddFriendInfo applied;
  ASSERT_TRUE(NextRequest(C2SFRXAddFriendInfoRequest::kId, applied));

  fsm::Machine& fetch = Make(FriendAction("UpdateFriendApplyList"), {"LISTS"});
  fetch.SendEvent("GO");
  const float dt = 1.0f / 60;
  // The machine is updated by hand beside the engine. The cast rounds down: 1.0f / 60 is slightly
  // above a sixtieth, so frames(2) gives 119.99... and runs 119 frames.
  const auto frames = [&](double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) {
      eng.Step(dt);
      fetch.Update(dt);
    }
  };
  // Stops about a second of frame time short of the limit; the two seconds below then pass it by
  // nearly a second.
  frames(social::ServerChanges::kAnswerSeconds - 1);
  CapturedPacket early;
  EXPECT_FALSE(server.Next(early, std::chrono::milliseconds(100))) << "asked before the application was answered";
  frames(2);
  ProtocolVo::C2SFRXGetFriendAplyListInfo asked;
  ASSERT_TRUE(NextRequest(C2SFRXGetFriendAplyListInfoRequest::kId, asked));
  EXPECT_EQ(asked.selfid(), kMe);
}

// The application list also holds the ones the player sent: agree and refuse
// act on the first one the player received, never on one of their own.
TEST_F(SocialTest, AgreeAndRefuseActOnTheFirstReceivedApplicationOnly) {
  for (const char* op : {"AgreeFriend", "RefuseFriend"}) {
    // The second pass would otherwise start with the applications the first one stored.
    FriendListProxy::instance().applyList.reset();
    fsm::Machine& none = Make(FriendAction(op), {"FINISHED"});
    none.SendEvent("GO");
    EXPECT_EQ(none.ActiveStateName(), "Act") << op << ": stays unfinished without an application";

    FriendListProxy::instance().applyList =
        std::vector<social::Notice>{MakeNotice(ProtocolVo::RM_ApplyFriend, kMe, "me", 9, "g", 5)};
    fsm::Machine& ownOnly = Make(FriendAction(op), {"FINISHED"});
    ownOnly.SendEvent("GO");
    EXPECT_EQ(ownOnly.ActiveStateName(), "Act") << op << ": the player's own application is not theirs to answer";
    ASSERT_TRUE(LinkFree());

    // The first entry is the player's own and is passed over, so the answer goes to 5, not to 6
    // behind it.
    FriendListProxy::instance().applyList =
        std::vector<social::Notice>{MakeNotice(ProtocolVo::RM_ApplyFriend, kMe, "me", 9, "g", 5),
                                    MakeNotice(ProtocolVo::RM_ApplyFriend, 5, "e", kMe, "me", 10),
                                    MakeNotice(ProtocolVo::RM_ApplyFriend, 6, "f", kMe, "me", 20)};
    // The link drops a request made while another connect is in progress, so it must be free
    // before GO.
    ASSERT_TRUE(LinkFree());
    fsm::Machine& m = Make(FriendAction(op), {"FINISHED"});
    m.SendEvent("GO");
    EXPECT_EQ(m.ActiveStateName(), "FINISHED");
    // op is a plain pointer, and == on it would compare addresses, not text.
    if (std::string(op) == "AgreeFriend") {
      ProtocolVo::C2SFRXAgreeFriendInfo sent;
      ASSERT_TRUE(NextRequest(C2SFRXAgreeFriendInfoRequest::kId, sent));
      EXPECT_EQ(sent.selfid(), kMe);
      EXPECT_EQ(sent.aplyid(), 2010u);
      EXPECT_EQ(sent.friendid(), 5u);
    } else {
      ProtocolVo::C2SFRXRefuseFriendInfo sent;
      ASSERT_TRUE(NextRequest(C2SFRXRefuseFriendInfoRequest::kId, sent));
      EXPECT_EQ(sent.applyid(), 2010u);
      EXPECT_EQ(sent.friendid(), 5u);
    }
  }
}

TEST_F(SocialTest, SendMessagePrefersTheChosenFriendOverTheViewedNotice) {
  // With no chosen friend and no viewed notice there is nobody to write to, and the action stays
  // in Act.
  fsm::Machine& nobody = Make(FriendAction("SendMessage"), {"SENT"});
  nobody.SendEvent("GO");
  EXPECT_EQ(nobody.ActiveStateName(), "Act");

  MailProxy::instance().message = "hi";
  // The player wrote this notice to 77, so the chat goes to the other side of it, not to its
  // sender.
  MailProxy::instance().currentMail = MakeNotice(ProtocolVo::RM_Chat, kMe, "me", 77, "g");
  fsm::Machine& viaMail = Make(FriendAction("SendMessage"), {"SENT"});
  viaMail.SendEvent("GO");
  EXPECT_EQ(viaMail.ActiveStateName(), "SENT");
  ProtocolVo::C2SFRXFriendChatInfo sent;
  ASSERT_TRUE(NextRequest(C2SFRXFriendChatInfoRequest::kId, sent));
  EXPECT_EQ(sent.friendid(), 77u);
  EXPECT_EQ(sent.message(), "hi");

  ASSERT_TRUE(LinkFree());
  social::Friend f;
  f.set_userid(55);
  // The notice to 77 is still set, so only a preference for the chosen friend gives 55.
  FriendMailProxy::instance().OneFriend = f;
  fsm::Machine& viaFriend = Make(FriendAction("SendMessage"), {"SENT"});
  viaFriend.SendEvent("GO");
  ASSERT_TRUE(NextRequest(C2SFRXFriendChatInfoRequest::kId, sent));
  EXPECT_EQ(sent.friendid(), 55u);
  EXPECT_EQ(sent.selfid(), kMe);
}

TEST_F(SocialTest, NewNoticesMarkerSkipsOwnChatMessages) {
  using namespace ProtocolVo;
  // The last argument of MakeNotice is the read flag. An unread removal lights the marker even
  // when the player is its sender; the skipping of own entries applies to messages.
  struct Case {
    const char* what;
    std::vector<social::Notice> messages;
    std::vector<social::Notice> removals;
    bool active;
  } cases[] = {
      {"nothing unread", {MakeNotice(RM_Chat, 5, "e", kMe, "me", 1, true)}, {}, false},
      {"own unread message", {MakeNotice(RM_Chat, kMe, "me", 5, "e", 1, false)}, {}, false},
      {"received unread message", {MakeNotice(RM_Chat, 5, "e", kMe, "me", 1, false)}, {}, true},
      {"unread removal", {}, {MakeNotice(RM_RemoveFriend, kMe, "me", 5, "e", 1, false)}, true},
  };
  engine::GameObject& marker = eng.scene().CreateObject("Marker");
  SetObject("MarkerVar", &marker);
  for (const auto& c : cases) {
    // Starts in the opposite state, so a marker the action leaves alone fails the check.
    marker.SetActive(!c.active);
    fsm::Machine& m = Make({{"type", "FerroxFriendAction"},
                            {"FriendNetType", "None"},
                            {"GetApplyListEvent", "LISTS"},
                            {"HasNewMessageTagObject", {{"var", "MarkerVar"}, {"global", true}}}},
                           {"LISTS"});
    m.SendEvent("GO");
    ProtocolVo::S2CFRXgetFriendAplyListResult lists;
    for (const auto& n : c.messages) *lists.add_messagelist() = n;
    for (const auto& n : c.removals) *lists.add_removefriend() = n;
    // Hands the lists in without a connection, which the count of zero below relies on.
    Deliver<S2CFRXgetFriendAplyListResultResponse>(lists);
    EXPECT_EQ(marker.activeSelf(), c.active) << c.what;
    EXPECT_EQ(m.ActiveStateName(), "LISTS") << c.what;
  }
  // None never touched the connection.
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(SocialTest, ListsAreStoredWithoutAMarker) {
  // FriendAction names no marker object. SHOWN has a state too, so firing the wrong event would be
  // seen.
  fsm::Machine& m = Make(FriendAction("None"), {"LISTS", "SHOWN"});
  m.SendEvent("GO");
  ProtocolVo::S2CFRXgetFriendAplyListResult lists;
  *lists.add_aplylist() = MakeNotice(ProtocolVo::RM_ApplyFriend, 5, "e", kMe, "me");
  Deliver<S2CFRXgetFriendAplyListResultResponse>(lists);
  EXPECT_EQ(m.ActiveStateName(), "LISTS");
  ASSERT_TRUE(FriendListProxy::instance().applyList.has_value());
  EXPECT_EQ(FriendListProxy::instance().applyList->size(), 1u);
  EXPECT_TRUE(FriendListProxy::instance().mailList.has_value());  // an answer replaces every list
  EXPECT_TRUE(FriendListProxy::instance().mailList->empty());
}

TEST_F(SocialTest, FriendListShownTwiceHasOneRowPerFriendAndRowsSelect) {
  engine::Scene& s = eng.scene();
  engine::GameObject& panel = s.CreateObject("FriendPanel");
  // Rows go under ItemList while the template stays outside it, so the child count is the number
  // of rows.
  engine::GameObject& list = s.CreateObject("ItemList", &panel);
  engine::GameObject& prefab = s.CreateObject("FriendItem");
  prefab.AddComponent<engine::Button>();
  s.CreateObject("NickTxt", &prefab).AddComponent<engine::Text>();
  prefab.SetActive(false);
  SetObject("FriendList_Parent", &panel);
  SetObject("FriendList_Prefab", &prefab);

  fsm::Machine& fetch = Make(FriendAction("GetFriendList"), {"SHOWN"});
  fetch.SendEvent("GO");
  ProtocolVo::C2SFRXFreindListInfo sent;
  ASSERT_TRUE(NextRequest(C2SFRXFreindListInfoRequest::kId, sent));
  EXPECT_EQ(sent.selfid(), kMe);
  ProtocolVo::S2CFRXFreindListResult answer;
  for (auto [id, nick] : {std::pair{5u, "ann"}, std::pair{6u, "ben"}}) {
    auto* f = answer.add_userlist();
    f->set_userid(id);
    f->set_nick(nick);
  }
  Deliver<S2CFRXFreindListResultResponse>(answer);
  EXPECT_EQ(fetch.ActiveStateName(), "SHOWN");

  fsm::Machine& show = Make({{"type", "ShowFriendListAction"}, {"ShowFriendMailEvent", "CHAT"}}, {"CHAT"});
  // Each GO builds the rows again from the stored list: without removing the old ones, two rounds
  // of two friends would leave four.
  for (int round = 0; round < 2; ++round) {
    show.SendEvent("LEAVE");
    show.SendEvent("GO");
    eng.Step(1.0f / 30);  // end-of-frame destruction of the old rows
  }
  ASSERT_EQ(list.childCount(), 2);
  EXPECT_EQ(list.GetChild(1)->Find("NickTxt")->GetComponent<engine::Text>()->text(), "ben");
  EXPECT_TRUE(list.GetChild(1)->activeSelf());

  // Clicks the second row, as a handler bound to the wrong friend would store 5 instead of 6.
  list.GetChild(1)->GetComponent<engine::Button>()->onClick.Invoke();
  ASSERT_TRUE(FriendMailProxy::instance().OneFriend.has_value());
  EXPECT_EQ(FriendMailProxy::instance().OneFriend->userid(), 6u);
  EXPECT_EQ(show.ActiveStateName(), "CHAT");
}

}  // namespace
}  // namespace ferrox::test
