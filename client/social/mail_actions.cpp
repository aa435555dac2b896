/*
 * Fills the notice list and the mail window and turns taps into server requests and machine
 * events. Entering the list state merges the stored notices into rows, and tapping a row puts its
 * notice in MailProxy and fires the event for showing it. The mail window then either shows that
 * notice with the buttons its kind allows, or opens as a form for writing to the friend held in
 * FriendMailProxy. The operations behind agreeing, refusing and chatting are left to the states
 * that the events lead to, while removals, read marks and game invitations are submitted from
 * here. Tap handlers can outlive their state, so they reach the machine through a MachineLink.
 */
#include "client/social/mail_actions.h"

#include <algorithm>
#include <memory>

#include "account/enums.pb.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/sensitive_words_filter.h"
#include "client/core/date_time_util.h"
#include "client/core/debug_tool.h"
#include "client/core/scene_object_util.h"
#include "client/net/messages/friend_messages.h"
#include "client/net/net_mgr.h"
#include "client/session/room_service.h"
#include "client/session/team_proxy.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/machine_link.h"
#include "client/social/notice_text.h"
#include "client/social/scene_access.h"
#include "client/social/server_changes.h"
#include "client/social/social_request.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/event_trigger_listener.h"
#include "engine/ui/input_field.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"

namespace ferrox::social {
namespace {

std::uint32_t Me() { return account::PlayerInfoProxy::instance().uid; }

void SetShown(engine::GameObject& root, std::string_view path, bool shown) {
  if (engine::GameObject* o = root.Find(path)) o->SetActive(shown);
}

// The path names the text inside an input box; hiding its parent hides the box along with the
// text.
void SetParentShown(engine::GameObject& root, std::string_view path, bool shown) {
  if (engine::GameObject* o = root.Find(path))
    if (engine::GameObject* p = o->parent()) p->SetActive(shown);
}

/// Assigns the button's relay click handler (replacing an earlier one).
void OnTap(engine::GameObject& window, std::string_view button, std::function<void()> fn) {
  engine::GameObject* b = window.Find(button);
  if (!b) return;
  // Assigning instead of adding matters because the same window is set up again on each entry: a
  // second handler would send a request or event twice per tap.
  engine::EventTriggerListener::Get(*b).onClick = [fn = std::move(fn)](engine::GameObject&, engine::PointerEventData&) {
    fn();
  };
}

/// Tells the server the viewed notice is gone for this player.
void SendRemoveMail(const Notice& mail) {
  // Without a connection the removal is dropped and the caller is not told, so the events that
  // callers send next do not prove that the server got the request.
  if (!NetMgr::instance().ConnectAccServer()) return;
  auto req = std::make_shared<C2SFRXRemoveMailInfoRequest>();
  req->data.set_mailid(mail.mailid());
  req->data.set_mailtype(mail.mailtype());
  req->data.set_selfid(Me());
  WithSession(*req);
  // The request goes through ServerChanges, so a list fetch started afterwards waits for it and
  // does not bring back the removed notice.
  ServerChanges::instance().Submit("notice removal", req, S2CFRXRemoveMailInfoResponse::EventKey());
}

std::vector<Notice> MergedNewestFirst(const FriendListProxy& l) {
  std::vector<Notice> all;
  for (const NoticeList* list :
       {&l.applyList, &l.agreeList, &l.refuseList, &l.mailList, &l.invateList, &l.removeFriendList})
    if (*list) all.insert(all.end(), (*list)->begin(), (*list)->end());
  // The sort is stable, so notices with equal times keep the order of the lists above. With an
  // application at 5, an agreement at 9 and a chat message at 9, the result is agreement, chat
  // message, application.
  std::stable_sort(all.begin(), all.end(),
                   [](const Notice& a, const Notice& b) { return a.createtime() > b.createtime(); });
  return all;
}

}  // namespace

// --- ShowFriendApplyListAction ---------------------------------------------

void ShowFriendApplyListAction::OnEnter() {
  const std::vector<Notice> notices = MergedNewestFirst(FriendListProxy::instance());
  const auto& globals = GetRuntime().Globals();
  bool hasParent = false, hasPrefab = false;
  engine::GameObject* parent = GlobalObject(globals, "NotifyParent", &hasParent);
  engine::GameObject* prefab = GlobalObject(globals, "NotifyPrefab", &hasPrefab);
  if (!hasParent || !hasPrefab || !parent || !prefab) return;
  engine::GameObject* list = parent->Find("ItemList");
  if (!list) return;
  list->SetActive(true);
  // Rows left from an earlier showing are removed first, otherwise they would appear again beside
  // the new ones.
  SceneObjectUtil::RemoveAllChild(*list);

  const std::uint32_t me = Me();
  const MachineLink link(*this);
  for (const Notice& n : notices) {
    const NoticeRow look = ListRow(n, me);
    if (!look.listed) continue;
    engine::GameObject& row = list->scene().Instantiate(*prefab, list);
    row.SetActive(true);
    SetShown(row, "IsRead", look.showUnread);
    SetChildText(row, "datetime", DateTimeUtil::UnixToLocalText(n.createtime()));
    if (look.sentence) SetChildText(row, "NickTxt", *look.sentence);
    if (auto* button = row.GetComponent<engine::Button>()) {
      // The notice is captured by value, because the merged list is local to OnEnter and is gone
      // by the time a row is tapped.
      button->onClick.AddListener([this, link, n] {
        if (!link.Alive()) return;
        // Set before showMailFsmEvent is sent, because ShowMailAction does nothing in FriendCtrl
        // mode without a current notice.
        MailProxy::instance().currentMail = n;
        // A missing connection skips only the read mark; the notice still opens.
        if (!n.isread() && NetMgr::instance().ConnectAccServer()) {
          auto req = std::make_shared<C2SFRXReadMailInfoRequest>();
          req->data.set_mailid(n.mailid());
          req->data.set_selfid(Me());
          req->data.set_mailtype(n.mailtype());
          WithSession(*req);
          ServerChanges::instance().Submit("notice read", req, S2CFRXReadMailResultResponse::EventKey());
        }
        link.Send(showMailFsmEvent);
      });
    }
  }
}

void ShowFriendApplyListAction::OnExit() {
  bool exists = false;
  engine::GameObject* parent = GlobalObject(GetRuntime().Globals(), "NotifyParent", &exists);
  if (!parent) return;
  if (engine::GameObject* list = parent->Find("ItemList")) {
    list->SetActive(false);
    SceneObjectUtil::RemoveAllChild(*list);
  }
}

// --- ShowMailAction ----------------------------------------------------------

void ShowMailAction::OnEnter() {
  const auto mode = static_cast<MailType>(mailType.Get());
  // ViewNotice reads the current notice without checking it, so this mode must stop here when
  // there is none.
  if (mode == MailType::FriendCtrl && !MailProxy::instance().currentMail) return;
  if (mode == MailType::FriendChat && !FriendMailProxy::instance().OneFriend) return;
  engine::GameObject* window = GlobalObject(GetRuntime().Globals(), "MailPanelGameObject");
  if (!window) return;

  const MachineLink link(*this);
  // The close handler holds a handle, not the pointer, since the window may be destroyed before
  // the tap comes.
  const engine::GameObjectHandle windowHandle(window);
  OnTap(*window, "CloseButton", [this, link, windowHandle] {
    if (auto* w = windowHandle.Get()) w->SetActive(false);
    link.Send(closeEvent);
  });
  if (mode == MailType::FriendCtrl)
    ViewNotice(*window);
  else
    WriteToFriend(*window);
}

void ShowMailAction::ViewNotice(engine::GameObject& window) {
  // A copy, so the handlers below act on the notice that was shown even if currentMail has changed
  // by the time of the tap.
  const Notice mail = *MailProxy::instance().currentMail;
  const std::uint32_t me = Me();
  const MachineLink link(*this);

  // The window is shared with WriteToFriend, so each object that the other mode may have switched
  // is set back here. The switch further down then changes only what differs for a kind of notice.
  SetShown(window, "TitleImage/Text", true);
  SetShown(window, "MessageContent/Text", true);
  SetShown(window, "AgreeButton", true);
  SetShown(window, "RefuseButton", true);
  SetShown(window, "RemoveMailButton", true);
  SetShown(window, "ReplyButton", false);
  SetParentShown(window, "TitleImageInput/Text", false);
  SetParentShown(window, "MessageContentInput/Text", false);
  SetShown(window, "SendMessageButton", false);
  SetShown(window, "InvateGameButton", false);
  SetShown(window, "RemovePlayerButton", false);
  OnTap(window, "AgreeButton", [this, link] { link.Send(agreeEvent); });
  OnTap(window, "RefuseButton", [this, link] { link.Send(refuseEvent); });
  OnTap(window, "RemoveMailButton", [this, link, mail] {
    if (!link.Alive()) return;
    SendRemoveMail(mail);
    link.Send(removeMailEvent);
  });

  // A kind without a title or content leaves the text that was there.
  if (auto title = MailTitle(mail, me)) SetChildText(window, "TitleImage/Text", *title);
  if (auto content = MailContent(mail)) SetChildText(window, "MessageContent/Text", *content);

  const auto hideAnswers = [&] {
    SetShown(window, "AgreeButton", false);
    SetShown(window, "RefuseButton", false);
  };
  switch (mail.mailtype()) {
    case ProtocolVo::RM_Chat:
      hideAnswers();
      // The player's own messages also appear in the chat list, and those offer no reply.
      SetShown(window, "ReplyButton", mail.userid() != me);
      OnTap(window, "ReplyButton", [this, link, mail, me] {
        if (!link.Alive() || mail.userid() == me) return;
        Friend f;
        f.set_userid(mail.userid());
        f.set_nick(mail.usernick());
        // Replying makes the sender the chosen friend, which is where WriteToFriend and the chat
        // request look for the addressee. Only id and nick are filled in, as the notice carries no
        // more than is needed here.
        FriendMailProxy::instance().OneFriend = f;
        link.Send(replyEvent);
      });
      break;
    case ProtocolVo::RM_InvateGame: {
      // An invitation can be answered only by the player who received it, and not while that
      // player is master of a room. The tap checks the room again, because that can change while
      // the window is open.
      const bool canAnswer = mail.userid() != me && !session::IsMasterOfCurrentRoom();
      SetShown(window, "AgreeButton", canAnswer);
      SetShown(window, "RefuseButton", canAnswer);
      // Replaces the common agree handler, so agreeEvent is not sent for an invitation. A player
      // already in a game mode gets inGameEvent and the notice is kept; otherwise it is removed
      // and the switch to the invited mode's scene begins.
      OnTap(window, "AgreeButton", [this, link, mail] {
        if (!link.Alive() || session::IsMasterOfCurrentRoom()) return;
        auto& profile = account::PlayerInfoProxy::instance();
        if (profile.gameType != ProtocolVo::Friend_Mail_None) {
          DebugTool::Error("已经在游戏里了。");
          link.Send(inGameEvent);
          return;
        }
        SendRemoveMail(mail);
        link.Send(removeMailEvent);
        profile.isPreJoinGameRoomState = true;
        const std::string mode = GameModeName(mail.gametype());
        if (mode.empty()) return;
        // The scene name is stored before the event goes out, so that it is there for a machine
        // reacting to the event.
        account::SetGlobalString(GetRuntime().Globals(), "SceneSwitchName", mode);
        engine::GameObject* owner = Owner();
        engine::Engine* eng = engine::Engine::CurrentOrNull();
        // An action without an owner object falls back to the running engine's scene, and without
        // an engine there is no scene to search.
        engine::Scene* scene = owner ? &owner->scene() : eng ? &eng->scene() : nullptr;
        engine::GameObject* mgr = scene ? scene->Find("GameEventMgr") : nullptr;
        if (!mgr) return;
        for (fsm::Machine* m : fsm::Fsm::MachinesOf(*mgr, false)) m->SendEvent("跳转场景");
      });
      // Refusing an invitation removes the notice and closes the window; refuseEvent is not sent.
      OnTap(window, "RefuseButton", [this, link, mail] {
        if (!link.Alive()) return;
        SendRemoveMail(mail);
        link.Send(removeMailEvent);
        link.Send(closeEvent);
      });
      break;
    }
    case ProtocolVo::RM_RefuseFriend:
    case ProtocolVo::RM_AgreeFriend:
    case ProtocolVo::RM_RemoveFriend:
      hideAnswers();
      break;
    default:
      break;  // applications and other kinds keep the common set-up
  }
}

void ShowMailAction::WriteToFriend(engine::GameObject& window) {
  // Needs OneFriend to be set, as it is read here without a check.
  const Friend friendInfo = *FriendMailProxy::instance().OneFriend;
  const MachineLink link(*this);

  for (const char* hidden :
       {"TitleImage/Text", "MessageContent/Text", "AgreeButton", "RefuseButton", "ReplyButton", "RemoveMailButton"})
    SetShown(window, hidden, false);
  SetParentShown(window, "TitleImageInput/Text", true);
  SetParentShown(window, "MessageContentInput/Text", true);
  for (const char* shown : {"SendMessageButton", "InvateGameButton", "RemovePlayerButton"})
    SetShown(window, shown, true);
  if (engine::GameObject* title = window.Find("TitleImageInput/Text")) SetInputText(*title, "To:" + friendInfo.nick());

  const engine::GameObjectHandle content(window.Find("MessageContentInput/Text"));
  OnTap(window, "SendMessageButton", [this, link, content] {
    if (!link.Alive()) return;
    engine::GameObject* field = content.Get();
    const std::string text = field ? InputText(*field) : std::string();
    // Stored before the word check starts, because the chat request later takes its text from
    // MailProxy and not from the input box.
    MailProxy::instance().message = text;
    // The outcome arrives through one of three callbacks, possibly after the state was left. The
    // box is emptied only when the text passes, so after a bad word or a timeout the player still
    // has the text to edit or send again.
    account::SensitiveWordsFilter::instance().CheckSensitiveWords(
        text, [this, link] { link.Send(hasBadWordEvent); },
        [this, link, content] {
          if (!link.Alive()) return;
          if (auto* f = content.Get()) SetInputText(*f, "");
          link.Send(sendEvent);
        },
        [this, link] { link.Send(hasBadWordTimeoutEvent); });
  });
  OnTap(window, "InvateGameButton", [this, link] {
    if (!link.Alive()) return;
    const auto& team = session::TeamProxy::instance();
    // The room name doubles as the sign that this client created a team room; an empty one means
    // there is nothing to invite to.
    if (team.randmoRoomName.empty()) {
      DebugTool::Error("没有创建房间!!");
      return;
    }
    const auto& one = FriendMailProxy::instance().OneFriend;
    // The friend is read at the time of the tap, and only the master of the current room may
    // invite, never to an invitation of oneself.
    if (!one || one->userid() == Me() || !session::IsMasterOfCurrentRoom()) return;
    if (!NetMgr::instance().ConnectAccServer()) return;
    auto req = std::make_shared<C2SFRXInvateFriendGameRequest>();
    req->data.set_friendid(one->userid());
    req->data.set_selfid(Me());
    req->data.set_roomname(team.randmoRoomName);
    // The current game mode travels with the invitation; the receiver's agree handler turns it
    // into the scene to load.
    req->data.set_gametype(static_cast<std::uint32_t>(account::PlayerInfoProxy::instance().gameType));
    WithSession(*req);
    ServerChanges::instance().Submit("game invitation", req, S2CFRXInvateFriendGameResultResponse::EventKey());
    link.Send(invateEvent);
  });
  OnTap(window, "RemovePlayerButton", [this, link] { link.Send(removeEvent); });
}

}  // namespace ferrox::social
