/*
 * Takes match results from a queue to the account server and pairs each answer with its result by
 * request number. Submit queues and tries at once; Update, which has to run every frame, retries
 * the unsent and ends waits that ran too long; OnAnswer settles a stored one. Each outcome goes
 * through Finish, which removes the item before it tells the caller. The answer event is listened
 * to only while the queue holds something.
 */
#include "client/match/result_submitter.h"

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/net/messages/rank_messages.h"
#include "client/net/net_mgr.h"

namespace ferrox::match {

namespace {
std::string Describe(const MatchResult& r) {
  return "result of " + std::to_string(r.uid) + " (win " + std::to_string(r.win ? 1 : 0) + ", kills " +
         std::to_string(r.kills) + ")";
}
}  // namespace

ResultSubmitter::~ResultSubmitter() { Listen(false); }

void ResultSubmitter::Submit(const MatchResult& r) {
  m_items.push_back({r});
  Listen(true);
  TrySend(m_items.back());
}

bool ResultSubmitter::TrySend(Item& item) {
  if (!NetMgr::instance().ConnectAccServer()) return false;
  C2SGameResultInfoRequest req;
  req.data.set_userid(item.result.uid);
  req.data.set_win(item.result.win ? 1 : 0);
  req.data.set_killcount(item.result.kills);
  item.requestNo = NetMgr::instance().SendData(req);
  // The answer gets a full wait of its own: a result taken after 8 seconds in the queue still has
  // 15 from here.
  if (item.requestNo) item.waited = 0;
  return item.requestNo != 0;
}

void ResultSubmitter::Update(float dt) {
  for (std::size_t i = 0; i < m_items.size();) {
    Item& it = m_items[i];
    it.waited += dt;
    if (!it.requestNo && !TrySend(it) && it.waited > kSendSeconds) {
      DebugTool::Net(Describe(it.result) + ": the link stayed busy; not sent");
      // Finish erases item i and the next one moves into its place, so the loop continues without
      // raising i; `it` must not be used after this.
      Finish(i, Status::NotSent, 0);
      continue;
    }
    if (it.requestNo && it.waited > kAnswerSeconds) {
      DebugTool::Net(Describe(it.result) + ": sent, no answer; not sent again, as the server may have stored it");
      Finish(i, Status::Unconfirmed, 0);
      continue;
    }
    ++i;
  }
}

void ResultSubmitter::OnAnswer(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CGameResultInfoResultResponse>(args);
  // 0 marks an item not sent yet, so an answer numbered 0 would settle the wrong one.
  if (!res || res->requestNo == 0) return;
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].requestNo == res->requestNo) {
      Finish(i, Status::Stored, res->data.rankid());
      return;
    }
}

void ResultSubmitter::Finish(std::size_t i, Status s, std::uint32_t place) {
  const MatchResult r = m_items[i].result;
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
  if (m_items.empty()) Listen(false);
  // Comes last and works on a copy: the item is already gone, and the callback may call Submit,
  // which changes m_items.
  if (m_done) m_done(r, s, place);
}

void ResultSubmitter::Listen(bool on) {
  if (on == m_listening) return;
  m_listening = on;
  const EventHandler h(this, &ResultSubmitter::OnAnswer);
  if (on)
    EventDispatch::instance().AddEvent(S2CGameResultInfoResultResponse::EventKey(), h);
  else
    EventDispatch::instance().RemoveEvent(S2CGameResultInfoResultResponse::EventKey(), h);
}

}  // namespace ferrox::match
