/*
 * Runs one friend operation each time its state is entered, chosen by the FriendNetType parameter.
 * A change is built from the shared proxies or the id field and handed to ServerChanges, while a
 * fetch is sent directly and then driven frame by frame until an answer is accepted or refused, or
 * the tries run out. Answers come back through the event bus into the two list callbacks, which
 * store them in FriendListProxy and fire the matching event. The callbacks are registered on entry
 * and removed on exit, so they serve whichever operation is running.
 */
#include "client/social/ferrox_friend_action.h"

#include <charconv>
#include <memory>

#include "client/account/player_info_proxy.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/time_manager.h"
#include "client/net/messages/friend_messages.h"
#include "client/net/net_mgr.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/scene_access.h"
#include "client/social/server_changes.h"
#include "client/social/social_request.h"
#include "engine/scene/game_object.h"
#include "fsm/runtime.h"

namespace ferrox::social {
namespace {

/// A decimal unsigned 32-bit number and nothing else (surrounding blanks allowed).
bool ParseFriendId(std::string text, std::uint32_t& out) {
  // " 42 " gives 42, while "42x" fails because parsing stops before the end of the text. A minus
  // sign or a number above 4294967295 is refused as well.
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  // Text of blanks only has to leave here, since the end pointer below is computed from a real
  // last character.
  if (first == std::string::npos) return false;
  const char* b = text.data() + first;
  const char* e = text.data() + last + 1;
  auto [p, ec] = std::from_chars(b, e, out, 10);
  return ec == std::errc() && p == e;
}

// The first application the player received. The list also holds the ones
// the player sent (after the received ones); agreeing to or refusing one of
// those would answer for the other player.
const Notice* FirstReceivedApplication(const FriendListProxy& lists, std::uint32_t me) {
  // Before the first notice-lists answer the list is absent, which counts here the same as having
  // no application.
  if (!lists.applyList) return nullptr;
  for (const Notice& n : *lists.applyList)
    if (n.firendid() == me) return &n;
  return nullptr;
}

}  // namespace

// Both handlers are registered before anything is sent, and also when the operation is None, so
// the state takes list answers in either case. The counters are set back on each entry because the
// same action object may be entered again with values left from the last run.
void FerroxFriendAction::OnEnter() {
  auto& bus = EventDispatch::instance();
  bus.AddEvent(S2CFRXFreindListResultResponse::EventKey(), EventHandler(this, &FerroxFriendAction::FriendListCallback));
  bus.AddEvent(S2CFRXgetFriendAplyListResultResponse::EventKey(),
               EventHandler(this, &FerroxFriendAction::GetApplyListCallback));

  m_op = static_cast<social::FriendNetType>(FriendNetType.Get());
  m_fetching = false;
  m_asks = 0;
  m_sinceAsk = 0;
  m_linkWait = 0;
  m_asked = false;
  if (m_op == social::FriendNetType::None) return;
  if (!NetMgr::instance().ConnectAccServer()) return;
  Perform(m_op);
}

// Settle is called before the early return, so ServerChanges gets the frame time during every
// operation, not just a fetch. Asking goes on only while a fetch is open, the changes before it
// are settled and fewer than kMaxAsks requests went out. With no drops and no answer, the ten asks
// leave about two seconds apart, the last some 18 seconds after the first.
void FerroxFriendAction::OnUpdate() {
  const bool settled = ServerChanges::instance().Settle(DeltaTime());
  if (!m_fetching || !settled || m_asks >= kMaxAsks) return;
  // A dropped ask goes again on the next frame; one that went out, after a while.
  if (m_asked) {
    m_sinceAsk += DeltaTime();
    if (m_sinceAsk >= kAskAgainSeconds) Ask();
  } else {
    m_linkWait += DeltaTime();
    // Frames without a working link are retried only until the summed wait passes kSendSeconds;
    // after that the fetch stays open but sends nothing more.
    if (m_linkWait <= ServerChanges::kSendSeconds) Ask();
  }
}

void FerroxFriendAction::Ask() {
  const std::uint32_t me = account::PlayerInfoProxy::instance().uid;
  std::uint64_t no = 0;
  if (m_op == social::FriendNetType::GetFriendList) {
    C2SFRXFreindListInfoRequest req;
    req.data.set_selfid(me);
    no = NetMgr::instance().SendData(WithSession(req));
  } else {
    C2SFRXGetFriendAplyListInfoRequest req;
    req.data.set_selfid(me);
    no = NetMgr::instance().SendData(WithSession(req));
  }
  // A request number of 0 means the link did not take the request. The ask is then not counted and
  // the timers keep their values, so m_linkWait goes on adding up over successive drops and starts
  // again from 0 only after a successful send.
  m_asked = no != 0;
  if (m_asked) {
    ++m_asks;
    m_sinceAsk = 0;
    m_linkWait = 0;
  }
}

void FerroxFriendAction::Perform(social::FriendNetType op) {
  const std::uint32_t me = account::PlayerInfoProxy::instance().uid;
  auto& lists = FriendListProxy::instance();
  auto& changes = ServerChanges::instance();
  switch (op) {
    case social::FriendNetType::ApplyFriend: {
      engine::GameObject* field = GlobalObject(GetRuntime().Globals(), "ApplyFriendIDObject");
      const std::string typed = field ? InputText(*field) : std::string();
      std::uint32_t id = 0;
      // Finish runs after both branches, so a mistyped id does not hold the machine in this state.
      if (!ParseFriendId(typed, id)) {
        // Sending a made-up id would apply to whoever has it; the player retypes.
        DebugTool::Log(engine::Value("friend id \"" + typed + "\" is not an account number; nothing sent"));
      } else {
        auto req = std::make_shared<C2SFRXAddFriendInfoRequest>();
        req->data.set_selfid(me);
        req->data.set_friendid(id);
        WithSession(*req);
        changes.Submit("friend application", req, S2CFRXAddFriendResultResponse::EventKey());
      }
      Finish();
      break;
    }
    case social::FriendNetType::AgreeFriend:
      // Without a received application nothing is sent and Finish is not called, so the state
      // stays active. The application is picked from the stored list, so that list has to be
      // fetched before this operation can find one.
      if (const Notice* first_received = FirstReceivedApplication(lists, me)) {
        const Notice& first = *first_received;
        auto req = std::make_shared<C2SFRXAgreeFriendInfoRequest>();
        req->data.set_selfid(me);
        req->data.set_aplyid(first.aplyid());
        req->data.set_friendid(first.userid());
        WithSession(*req);
        DebugTool::Log(engine::Value("send friendid：" + std::to_string(first.userid())));
        changes.Submit("agreement", req, S2CFRXAgreeFriendResultResponse::EventKey());
        Finish();
      }
      break;
    case social::FriendNetType::RemoveFriend: {
      const auto& one = FriendMailProxy::instance().OneFriend;
      auto req = std::make_shared<C2SFRXRemoveFriendInfoRequest>();
      req->data.set_selfid(me);
      req->data.set_friendid(one ? one->userid() : 0);
      WithSession(*req);
      changes.Submit("friend removal", req, S2CFRXRemoveFriendResultResponse::EventKey());
      Finish();
      break;
    }
    case social::FriendNetType::GetFriendList:
    case social::FriendNetType::UpdateFriendApplyList:
      // The lists are asked for once the changes before them are answered.
      m_fetching = true;
      // With changes still pending nothing goes out here. m_asked is still false then, so OnUpdate
      // makes the first ask once Settle reports that they are done.
      if (!changes.Pending()) Ask();
      break;
    case social::FriendNetType::RefuseFriend:
      if (const Notice* first_received = FirstReceivedApplication(lists, me)) {
        const Notice& first = *first_received;
        auto req = std::make_shared<C2SFRXRefuseFriendInfoRequest>();
        req->data.set_applyid(first.aplyid());
        req->data.set_friendid(first.userid());
        WithSession(*req);
        changes.Submit("refusal", req, S2CFRXRefuseFriendResultResponse::EventKey());
        Finish();
      }
      break;
    case social::FriendNetType::SendMessage: {
      const auto& one = FriendMailProxy::instance().OneFriend;
      const auto& mail = MailProxy::instance().currentMail;
      // A chat needs somebody to address: the chosen friend comes first, the viewed notice second,
      // and with neither one nothing is sent or fired.
      if (!one && !mail) break;
      const std::string& text = MailProxy::instance().message;
      if (CharacterCount(text) > kMaxChatChars) {
        // The server would refuse it; the window never holds this much, a script may.
        ShowRefusal("chat message", std::to_string(CharacterCount(text)) + " characters", kChatTooLongToast);
        // The event fires on a refused text too, so the machine moves on as it does after a normal
        // send.
        Fire(SendMessageEvent);
        break;
      }
      auto req = std::make_shared<C2SFRXFriendChatInfoRequest>();
      req->data.set_selfid(me);
      req->data.set_friendid(one ? one->userid() : mail->firendid());
      req->data.set_message(MailProxy::instance().message);
      WithSession(*req);
      changes.Submit("chat message", req, S2CFRXFriendChatInfoResponse::EventKey());
      Fire(SendMessageEvent);
      break;
    }
    case social::FriendNetType::None:
      break;
  }
}

void FerroxFriendAction::OnExit() {
  auto& bus = EventDispatch::instance();
  bus.RemoveEvent(S2CFRXFreindListResultResponse::EventKey(),
                  EventHandler(this, &FerroxFriendAction::FriendListCallback));
  bus.RemoveEvent(S2CFRXgetFriendAplyListResultResponse::EventKey(),
                  EventHandler(this, &FerroxFriendAction::GetApplyListCallback));
  if (auto* tm = TimeManager::instance()) tm->RemoveTimeListener("FerroxFriendAction");
}

// An answer can also belong to a request made elsewhere, so m_fetching is cleared only if this
// instance was asking for the same list. A refusal ends the fetch without a retry. An out-of-date
// answer leaves m_fetching set, so OnUpdate keeps asking until a current one comes.
void FerroxFriendAction::FriendListCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CFRXFreindListResultResponse>(args);
  if (!res) return;
  if (auto why = RefusalOf(res->data)) {
    if (m_op == social::FriendNetType::GetFriendList) m_fetching = false;
    ShowRefusal("friend list", *why);
    return;
  }
  if (!ServerChanges::instance().IsCurrent(*res)) {
    DebugTool::Net("friend list answer to request " + std::to_string(res->requestNo) + " is out of date; ignored");
    return;
  }
  if (m_op == social::FriendNetType::GetFriendList) m_fetching = false;
  FriendListProxy::instance().ApplyFriendList(res->data);
  Fire(ShowFriendListEvent);
}

// Takes the same path as FriendListCallback: refusal first, then the check for an out-of-date
// answer, then storing.
void FerroxFriendAction::GetApplyListCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CFRXgetFriendAplyListResultResponse>(args);
  if (!res) return;
  if (auto why = RefusalOf(res->data)) {
    if (m_op == social::FriendNetType::UpdateFriendApplyList) m_fetching = false;
    ShowRefusal("notice lists", *why);
    return;
  }
  if (!ServerChanges::instance().IsCurrent(*res)) {
    DebugTool::Net("notice lists answer to request " + std::to_string(res->requestNo) + " is out of date; ignored");
    return;
  }
  if (m_op == social::FriendNetType::UpdateFriendApplyList) m_fetching = false;
  auto& lists = FriendListProxy::instance();
  // Stored before the marker and the event, since the marker is worked out from the new lists and
  // whoever handles the event should find them in place.
  lists.ApplyNoticeLists(res->data);
  if (HasNewMessageTagObject.IsSet()) {
    if (engine::GameObject* marker = HasNewMessageTagObject.Get().Get())
      marker->SetActive(HasUnreadNotice(lists, account::PlayerInfoProxy::instance().uid));
  }
  Fire(GetApplyListEvent);
}

}  // namespace ferrox::social
