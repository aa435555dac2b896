/*
 * Drives the notice list and the mail window through their state machine actions, on panels the
 * fixture builds by name. A test puts a notice in MailProxy or a friend in FriendMailProxy, enters
 * the action with GO, clicks rows or buttons as a player would, then checks the event fired, the
 * proxies and the request the server captured. The last two tests bring in a word-check process
 * and a room server with two clients. Machines in one test share the window and the proxies, so
 * each sees what earlier ones left.
 */
#include <gtest/gtest.h>

#include "account/enums.pb.h"
#include "client/core/date_time_util.h"
#include "client/net/messages/friend_messages.h"
#include "client/social/mail_actions.h"
#include "client/social/social_fixture.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"
#include "client/account/sensitive_words_check.h"
#include "client/core/file_log.h"
#include "client/core/time_manager.h"
#include "client/session/room_service.h"
#include "client/session/team_proxy.h"
#include "fsm/fsm.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"
#include "tests/services/words/words_process.h"

#include <fstream>
#include <sstream>

namespace ferrox::test {
namespace {

using namespace ProtocolVo;
using social::MailProxy;

class MailTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    engine::Scene& s = eng.scene();
    // The notice list panel and its row template.
    engine::GameObject& notify = s.CreateObject("NotifyPanel");
    s.CreateObject("ItemList", &notify);
    engine::GameObject& item = s.CreateObject("item");
    item.AddComponent<engine::Button>();
    s.CreateObject("IsRead", &item);
    s.CreateObject("datetime", &item).AddComponent<engine::Text>();
    // A row that still reads template was copied but never filled in.
    s.CreateObject("NickTxt", &item).AddComponent<engine::Text>().SetText("template");
    item.SetActive(false);
    SetObject("NotifyParent", &notify);
    SetObject("NotifyPrefab", &item);
    // The mail window.
    window = &s.CreateObject("MailPanel");
    // Each holder keeps its text in a child named Text; for the two names ending in Input that
    // child is an editable field, which TextOf cannot read.
    for (const char* t : {"TitleImage", "MessageContent", "TitleImageInput", "MessageContentInput"}) {
      engine::GameObject& holder = s.CreateObject(t, window);
      engine::GameObject& text = s.CreateObject("Text", &holder);
      if (std::string(t).ends_with("Input"))
        text.AddComponent<engine::InputField>();
      else
        text.AddComponent<engine::Text>();
    }
    for (const char* b : kButtons) s.CreateObject(b, window);
    SetObject("MailPanelGameObject", window);
  }

  // Reads the object's own flag, so it can be true while the window around it is hidden.
  bool Shown(const char* path) { return window->Find(path)->activeSelf(); }
  // A failed ASSERT in a helper returns from the helper alone: the test records the failure and
  // runs on.
  void Tap(const char* button) { ASSERT_TRUE(engine::Pointer::Click(*window->Find(button))) << button; }
  std::string TextOf(const char* path) { return window->Find(path)->GetComponent<engine::Text>()->text(); }

  // Each event property carries its own name as the event, so the state reached tells which event
  // fired.
  fsm::Machine& MailMachine(const char* mode) {
    nlohmann::json a{{"type", "ShowMailAction"}, {"mailType", mode}};
    for (const char* e : {"agreeEvent", "refuseEvent", "sendEvent", "removeEvent", "replyEvent", "closeEvent",
                          "inGameEvent", "removeMailEvent", "invateEvent", "hasBadWordEvent", "hasBadWordTimeoutEvent"})
      a[e] = e;
    // Must list the same names as the loop above, or an event would fire with no state to go to.
    return Make(a, {"agreeEvent", "refuseEvent", "sendEvent", "removeEvent", "replyEvent", "closeEvent", "inGameEvent",
                    "removeMailEvent", "invateEvent", "hasBadWordEvent", "hasBadWordTimeoutEvent"});
  }

  static constexpr const char* kButtons[] = {"AgreeButton",      "RefuseButton",       "SendMessageButton",
                                             "InvateGameButton", "RemovePlayerButton", "RemoveMailButton",
                                             "ReplyButton",      "CloseButton"};
  engine::GameObject* window = nullptr;
};

TEST_F(MailTest, NoticeListIsNewestFirstSkipsRemovalsOfMeAndMarksRead) {
  auto& lists = social::FriendListProxy::instance();
  lists.applyList = std::vector<social::Notice>{MakeNotice(RM_ApplyFriend, 5, "ann", kMe, "me", 100)};
  lists.mailList = std::vector<social::Notice>{MakeNotice(RM_Chat, kMe, "me", 5, "ann", 300),
                                               MakeNotice(RM_Chat, 5, "ann", kMe, "me", 200, true)};
  // The newest of the four, so it would be row 0 if removals of the player were listed; the rest
  // sort by time as 300, 200, 100.
  lists.removeFriendList = std::vector<social::Notice>{MakeNotice(RM_RemoveFriend, 6, "bob", kMe, "me", 400)};
  fsm::Machine& m = Make({{"type", "ShowFriendApplyListAction"}, {"showMailFsmEvent", "OPEN"}}, {"OPEN"});
  m.SendEvent("GO");

  engine::GameObject* list = window->scene().Find("NotifyPanel/ItemList");
  ASSERT_EQ(list->childCount(), 3);
  const auto row = [&](int i, const char* c) { return list->GetChild(i)->Find(c); };
  EXPECT_EQ(row(0, "NickTxt")->GetComponent<engine::Text>()->text(), "你向ann发送了一条消息");
  EXPECT_FALSE(row(0, "IsRead")->activeSelf());  // own message
  EXPECT_EQ(row(1, "NickTxt")->GetComponent<engine::Text>()->text(), "ann向你发送了一条消息");
  EXPECT_FALSE(row(1, "IsRead")->activeSelf());  // read
  EXPECT_EQ(row(2, "NickTxt")->GetComponent<engine::Text>()->text(), "ann向你提交了好友请求");
  EXPECT_TRUE(row(2, "IsRead")->activeSelf());
  // Formatted with the same helper, so the check holds in any time zone.
  EXPECT_EQ(row(2, "datetime")->GetComponent<engine::Text>()->text(), DateTimeUtil::UnixToLocalText(100));

  // Opening an unread notice tells the server; a read one does not.
  list->GetChild(1)->GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_EQ(m.ActiveStateName(), "OPEN");
  EXPECT_EQ(MailProxy::instance().currentMail->createtime(), 200u);
  // The click left the action, so the list is entered again. The frame below lets the rows of the
  // first listing go, after which index 2 is the application once more.
  m.SendEvent("GO");
  list = window->scene().Find("NotifyPanel/ItemList");
  eng.Step(1.0f / 30);
  list->GetChild(2)->GetComponent<engine::Button>()->onClick.Invoke();
  ProtocolVo::C2SFRXReadMailInfo read;
  ASSERT_TRUE(NextRequest(C2SFRXReadMailInfoRequest::kId, read));
  // 1100 is the id of the application made at time 100. Had opening the read chat sent anything,
  // that request would have come first.
  EXPECT_EQ(read.mailid(), 1100u);
  EXPECT_EQ(read.selfid(), kMe);
  EXPECT_EQ(read.mailtype(), static_cast<std::uint32_t>(RM_ApplyFriend));
  CapturedPacket extra;
  EXPECT_FALSE(server.Next(extra, std::chrono::milliseconds(100)));
}

TEST_F(MailTest, WindowButtonsByKind) {
  struct Case {
    // agree stands for the agree and refuse buttons together. They show for received applications,
    // invitations and RM_GM notices, reply for a received chat, and neither for the notices the
    // player sent.
    std::uint32_t type, from, to;
    bool agree, reply;
  } cases[] = {
      {RM_Chat, 5, kMe, false, true},         {RM_Chat, kMe, 5, false, false},
      {RM_InvateGame, 5, kMe, true, false},   {RM_InvateGame, kMe, 5, false, false},
      {RM_ApplyFriend, 5, kMe, true, false},  {RM_RefuseFriend, kMe, 5, false, false},
      {RM_AgreeFriend, 5, kMe, false, false}, {RM_RemoveFriend, 6, kMe, false, false},
      {RM_GM, 5, kMe, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " from " << c.from);
    MailProxy::instance().currentMail = MakeNotice(c.type, c.from, "ann", c.to, "bob", 1);
    fsm::Machine& m = MailMachine("FriendCtrl");
    m.SendEvent("GO");
    EXPECT_EQ(Shown("AgreeButton"), c.agree);
    EXPECT_EQ(Shown("RefuseButton"), c.agree);
    EXPECT_EQ(Shown("ReplyButton"), c.reply);
    // Removing is offered for each kind in the table, while the send button and the title input
    // belong to the FriendChat mode.
    EXPECT_TRUE(Shown("RemoveMailButton"));
    EXPECT_FALSE(Shown("SendMessageButton"));
    EXPECT_FALSE(Shown("TitleImageInput"));
    m.SendEvent("LEAVE");
  }
  MailProxy::instance().currentMail = MakeNotice(RM_RemoveFriend, 6, "ann", kMe, "me", 1);
  MailMachine("FriendCtrl").SendEvent("GO");
  // The title names the one who removed the player, and the content marks the notice as system
  // mail.
  EXPECT_EQ(TextOf("TitleImage/Text"), "ann已将你删除。");
  EXPECT_EQ(TextOf("MessageContent/Text"), "系统邮件");
}

TEST_F(MailTest, AcceptingAnInvitationWithoutAGameModeOnlyRemovesTheNotice) {
  social::Notice invite = MakeNotice(RM_InvateGame, 5, "ann", kMe, "me", 1);
  invite.set_gametype(0);
  MailProxy::instance().currentMail = invite;
  fsm::Machine& m = MailMachine("FriendCtrl");
  m.SendEvent("GO");
  Tap("AgreeButton");
  ProtocolVo::C2SFRXRemoveMailInfo removed;
  ASSERT_TRUE(NextRequest(C2SFRXRemoveMailInfoRequest::kId, removed));
  EXPECT_EQ(removed.mailid(), invite.mailid());
  EXPECT_EQ(removed.selfid(), kMe);
  EXPECT_EQ(m.ActiveStateName(), "removeMailEvent");
  // Accepting sets this flag even without a mode; the null below means no scene name was written.
  EXPECT_TRUE(account::PlayerInfoProxy::instance().isPreJoinGameRoomState);
  EXPECT_EQ(runtime.Globals().Find("SceneSwitchName"), nullptr);
}

TEST_F(MailTest, AcceptingAnInvitationSwitchesSceneThroughTheEventManager) {
  // The scene-change machine the accept step talks to.
  auto def =
      fsm::LoadDefinition({{"name", "Switch"},
                           {"start", "Wait"},
                           {"states", {{{"name", "Wait"}, {"transitions", {{"跳转场景", "Go"}}}}, {{"name", "Go"}}}}},
                          {"test", "GameEventMgr"}, registry, runtime);
  ASSERT_TRUE(def.errors.empty());
  // A machine of its own on an object named GameEventMgr; the frame after it lets the machine
  // enter Wait before the event can arrive.
  auto& mgr = eng.scene().CreateObject("GameEventMgr").AddComponent<fsm::Fsm>(def.definition, &runtime);
  eng.Step(1.0f / 30);

  social::Notice invite = MakeNotice(RM_InvateGame, 5, "ann", kMe, "me", 1);
  invite.set_gametype(Friend_ZhanDiGongFang);
  MailProxy::instance().currentMail = invite;
  MailMachine("FriendCtrl").SendEvent("GO");
  Tap("AgreeButton");
  // The accept step leaves the scene name for the notice's mode in this global and sends the event
  // that moves the other machine to Go.
  EXPECT_EQ(account::GlobalString(runtime.Globals(), "SceneSwitchName"), "战地攻防战");
  EXPECT_EQ(mgr.machine().ActiveStateName(), "Go");

  // Already in a game mode: nothing is sent, inGameEvent fires.
  CapturedPacket first;
  // Takes the packet sent by the first accept, which the silence check below would otherwise find.
  ASSERT_TRUE(server.Next(first));
  account::PlayerInfoProxy::instance().gameType = Friend_SiDou;
  fsm::Machine& again = MailMachine("FriendCtrl");
  again.SendEvent("GO");
  Tap("AgreeButton");
  EXPECT_EQ(again.ActiveStateName(), "inGameEvent");
  CapturedPacket none;
  EXPECT_FALSE(server.Next(none, std::chrono::milliseconds(100)));
}

TEST_F(MailTest, CloseFiresOnceAfterSeveralEntriesAndReplyOpensAChat) {
  MailProxy::instance().currentMail = MakeNotice(RM_Chat, 5, "ann", kMe, "me", 1);
  fsm::Machine& m = MailMachine("FriendCtrl");
  // Handlers added at each entry would pile up if they were not taken off again, and one tap would
  // then close three times.
  for (int i = 0; i < 3; ++i) {
    m.SendEvent("LEAVE");
    m.SendEvent("GO");
  }
  int closes = 0;
  runtime.AddStateListener([&](const fsm::Machine&, std::string_view, std::string_view to, std::string_view) {
    closes += to == "closeEvent";
  });
  Tap("CloseButton");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->activeSelf());

  window->SetActive(true);
  m.SendEvent("GO");
  Tap("ReplyButton");
  EXPECT_EQ(m.ActiveStateName(), "replyEvent");
  // Replying turns the notice's sender into the chosen friend, which the chat window takes its
  // addressee from.
  ASSERT_TRUE(social::FriendMailProxy::instance().OneFriend.has_value());
  EXPECT_EQ(social::FriendMailProxy::instance().OneFriend->userid(), 5u);
  EXPECT_EQ(social::FriendMailProxy::instance().OneFriend->nick(), "ann");

  // The control machine is entered again and not left, so the chat entry has to rearrange a window
  // already in use.
  m.SendEvent("GO");
  fsm::Machine& chat = MailMachine("FriendChat");
  chat.SendEvent("GO");
  EXPECT_TRUE(Shown("SendMessageButton"));
  EXPECT_TRUE(Shown("TitleImageInput"));
  EXPECT_FALSE(Shown("AgreeButton"));
  EXPECT_EQ(window->Find("TitleImageInput/Text")->GetComponent<engine::InputField>()->text(), "To:ann");
}

// The send button against the real word-check service.
TEST_F(MailTest, SendChecksTheTextAndOnlyACleanOneIsSent) {
  const std::string dir = ::testing::TempDir() + "ferrox-mail-words-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  { std::ofstream(dir + "/words.txt") << "# listed\ndumbass\n"; }
  // The stream above is a temporary and closes at once, so the list is on disk when the service
  // starts.
  ferrox::testing::WordsProcess words({"--words", dir + "/words.txt"}, dir + "/words.log");
  account::SensitiveWordsCheck::Settings().checkUrl =
      "http://127.0.0.1:" + std::to_string(words.port()) + "/maskword/maskwords.php";

  eng.scene().CreateObject("Timers").AddComponent<TimeManager>();  // runs the web check
  social::Friend ann;
  ann.set_userid(5);
  ann.set_nick("ann");
  social::FriendMailProxy::instance().OneFriend = ann;
  auto* input = window->Find("MessageContentInput/Text")->GetComponent<engine::InputField>();

  fsm::Machine& bad = MailMachine("FriendChat");
  bad.SendEvent("GO");
  input->SetText("you dumbass");
  Tap("SendMessageButton");
  ASSERT_TRUE(StepUntil([&] { return bad.ActiveStateName() != "Act"; }));
  EXPECT_EQ(bad.ActiveStateName(), "hasBadWordEvent");
  EXPECT_EQ(input->text(), "you dumbass");  // kept for the player to edit

  fsm::Machine& clean = MailMachine("FriendChat");
  clean.SendEvent("GO");
  input->SetText("good game");
  Tap("SendMessageButton");
  ASSERT_TRUE(StepUntil([&] { return clean.ActiveStateName() != "Act"; }));
  EXPECT_EQ(clean.ActiveStateName(), "sendEvent");
  // The text waits in MailProxy, where the SendMessage operation of FerroxFriendAction picks it
  // up.
  EXPECT_EQ(MailProxy::instance().message, "good game");
  EXPECT_EQ(input->text(), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Inviting needs a team room the player leads; the mastership comes from a
// room-service client in a room of the real room server.
TEST_F(MailTest, InviteNeedsATeamRoomThePlayerLeads) {
  roomserver::RoomServerSettings rs;
  rs.host = "127.0.0.1";
  // Port 0 lets the system pick a free one; rooms.port() gives it for the address below.
  rs.port = 0;
  rs.appVersion = "1.0";
  roomserver::RoomServer rooms(rs, [](roomnet::LogLevel, std::string_view) {});
  ASSERT_TRUE(rooms.Start());
  // Overrides nothing, as the test polls the clients' state instead. The listeners are declared
  // before the clients that refer to them, and so are destroyed after them.
  struct Quiet : roomnet::RoomListener {
  } listenerA, listenerB;
  roomnet::RoomClientSettings sa, sb;
  sa.userId = "100";
  sb.userId = "200";
  roomnet::RoomClient leader(listenerA, sa), member(listenerB, sb);
  std::int64_t now = 1000;
  // Moves the server and both clients on one made-up clock. 2000 turns of 5 advance it by 10000
  // and sleep at least 0.4 seconds; done is asked once more at the end, so success on the last
  // turn counts.
  const auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      now += 5;
      rooms.Service(now);
      leader.Service(now);
      member.Service(now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  };
  const std::string address = "127.0.0.1:" + std::to_string(rooms.port());
  ASSERT_TRUE(leader.Connect(address, "1.0"));
  ASSERT_TRUE(member.Connect(address, "1.0"));
  ASSERT_TRUE(pump([&] { return leader.isConnectedAndReady() && member.isConnectedAndReady(); }));
  // The leader has to be in the room before the member joins, as the one who creates it holds the
  // mastership the cases rely on.
  ASSERT_TRUE(leader.CreateRoom("team-7", {}));
  ASSERT_TRUE(pump([&] { return leader.inRoom(); }));
  ASSERT_TRUE(member.JoinRoom("team-7"));
  ASSERT_TRUE(pump([&] { return member.inRoom(); }));

  social::Friend ann;
  ann.set_userid(5);
  ann.set_nick("ann");
  auto& team = session::TeamProxy::instance();
  account::PlayerInfoProxy::instance().gameType = ProtocolVo::Friend_GangTieHongLiu;
  // A missing log counts as empty, so the size can serve as the offset where a case's own lines
  // begin.
  const auto logSize = [] {
    return std::filesystem::exists(FileLog::instance().path()) ? std::filesystem::file_size(FileLog::instance().path())
                                                               : 0;
  };
  // Each refused case differs from the last one in a single condition, so it shows that this
  // condition alone stops the invitation.
  struct Case {
    const char* what;
    const char* roomName;
    roomnet::RoomClient* client;
    std::uint32_t friendId;
    bool sent;
  } cases[] = {
      {"no team room", "", &leader, 5, false},         {"no room-service client", "team-7", nullptr, 5, false},
      {"not the master", "team-7", &member, 5, false}, {"inviting oneself", "team-7", &leader, kMe, false},
      {"the master", "team-7", &leader, 5, true},
  };
  for (const Case& c : cases) {
    team.randmoRoomName = c.roomName;
    session::SetCurrentRoomClient(c.client);
    ann.set_userid(c.friendId);
    social::FriendMailProxy::instance().OneFriend = ann;
    const auto before = logSize();
    fsm::Machine& m = MailMachine("FriendChat");
    m.SendEvent("GO");
    Tap("InvateGameButton");
    CapturedPacket p;
    // An expected packet gets up to 5 seconds, while 150 ms of silence is taken as nothing sent.
    EXPECT_EQ(server.Next(p, std::chrono::milliseconds(c.sent ? 5000 : 150)), c.sent) << c.what;
    EXPECT_EQ(m.ActiveStateName(), c.sent ? "invateEvent" : "Act") << c.what;
    if (c.sent) {
      ProtocolVo::C2SFRXInvateFriendGame sent;
      ASSERT_TRUE(
          wire::DecodeMessage(reinterpret_cast<const std::uint8_t*>(p.body.data()), p.body.size(), &sent, nullptr));
      EXPECT_EQ(p.msgid, C2SFRXInvateFriendGameRequest::kId);
      EXPECT_EQ(sent.friendid(), 5u);
      EXPECT_EQ(sent.selfid(), kMe);
      EXPECT_EQ(sent.roomname(), "team-7");
      EXPECT_EQ(sent.gametype(), static_cast<std::uint32_t>(ProtocolVo::Friend_GangTieHongLiu));
    }
    if (std::string(c.roomName).empty()) {
      // Binary mode keeps positions equal to the byte size taken before, so a line from an earlier
      // case cannot match.
      std::ifstream in(FileLog::instance().path(), std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      EXPECT_NE(all.str().find("没有创建房间!!", before), std::string::npos);
    }
    m.SendEvent("LEAVE");
  }
  // leader and member end with this test, and the current client must not point to them
  // afterwards.
  session::SetCurrentRoomClient(nullptr);
}

}  // namespace
}  // namespace ferrox::test
