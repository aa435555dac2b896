/*
 * Follows each change from Submit until it is answered or given up. Submit makes the first attempt
 * to send, Settle repeats it on later frames and ends waits that last too long, and OnAnswer pairs
 * an answer with its change by request number. These endings go through Done, which also moves the
 * mark that IsCurrent compares list answers with.
 */
#include "client/social/server_changes.h"

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/net/i_response.h"
#include "client/net/net_mgr.h"
#include "client/social/social_request.h"
#include "engine/runtime/engine.h"

namespace ferrox::social {

void ServerChanges::Submit(std::string what, std::shared_ptr<IRequest> request, std::string answerKey) {
  Change c{std::move(what), std::move(request), std::move(answerKey)};
  // The parameters have been moved into `c`, so only its members may be used from here. A result
  // of 0 means the link did not take the request, and Settle tries again.
  c.requestNo = NetMgr::instance().SendData(*c.request);
  if (c.requestNo) Listen(c.key);
  m_changes.push_back(std::move(c));
}

bool ServerChanges::Settle(float dt) {
  if (engine::Engine* eng = engine::Engine::CurrentOrNull()) {
    // Several callers may settle in one frame; counting each would add dt repeatedly and shorten
    // the waits. Without an engine there is no frame number, so every call counts.
    const std::int64_t frame = eng->time().frameCount;
    if (frame == m_lastFrame) return !Pending();
    m_lastFrame = frame;
  }
  // The index advances only past a change that stays, because Done erases entry i and the next one
  // slides into its place.
  for (std::size_t i = 0; i < m_changes.size();) {
    Change& c = m_changes[i];
    c.waited += dt;
    if (!c.requestNo) {
      c.requestNo = NetMgr::instance().SendData(*c.request);
      if (c.requestNo) {
        // The wait for the answer starts afresh: a change taken after 9 seconds still has its full
        // 10 seconds to be answered.
        c.waited = 0;
        Listen(c.key);
      } else if (c.waited > kSendSeconds) {
        DebugTool::Net(c.what + ": the link stayed busy for " + std::to_string(static_cast<int>(kSendSeconds)) +
                       " s; not sent");
        Done(i);
        continue;
      }
    } else if (c.waited > kAnswerSeconds) {
      DebugTool::Net(c.what + ": no answer within " + std::to_string(static_cast<int>(kAnswerSeconds)) +
                     " s; the lists are asked anyway");
      Done(i);
      continue;
    }
    ++i;
  }
  return !Pending();
}

bool ServerChanges::IsCurrent(const IResponse& answer) const {
  if (answer.requestNo == 0) return true;
  // If the last request sent when a change was settled had number 12, an answer to 12 is out of
  // date and one to 13 is current.
  return !Pending() && answer.requestNo > m_staleUpTo;
}

void ServerChanges::Reset() {
  for (const auto& [key, n] : m_listening)
    if (n > 0) EventDispatch::instance().RemoveEvent(key, EventHandler(this, &ServerChanges::OnAnswer));
  m_listening.clear();
  m_changes.clear();
  m_staleUpTo = 0;
  m_lastFrame = -1;
}

void ServerChanges::OnAnswer(const engine::ParamArr& args) {
  if (args.empty()) return;
  const auto res = args[0].AsShared<IResponse>();
  if (!res || res->requestNo == 0) return;
  for (std::size_t i = 0; i < m_changes.size(); ++i)
    if (m_changes[i].requestNo == res->requestNo) {
      // Comes before Done, which erases the change and its name with it.
      if (auto why = RefusalOf(res->Message())) ShowRefusal(m_changes[i].what, *why);
      Done(i);
      return;
    }
}

void ServerChanges::Listen(const std::string& key) {
  // One subscription serves all changes waiting for the same key. The first raises the count to 1
  // and subscribes, a second only makes it 2, and Unlisten unsubscribes when the count is back at
  // 0.
  if (m_listening[key]++ == 0) EventDispatch::instance().AddEvent(key, EventHandler(this, &ServerChanges::OnAnswer));
}

void ServerChanges::Unlisten(const std::string& key) {
  auto it = m_listening.find(key);
  if (it == m_listening.end() || it->second == 0) return;
  if (--it->second == 0) EventDispatch::instance().RemoveEvent(key, EventHandler(this, &ServerChanges::OnAnswer));
}

void ServerChanges::Done(std::size_t i) {
  // A change that never went out was not counted by Listen, so it must not lower the count.
  if (m_changes[i].requestNo) Unlisten(m_changes[i].key);
  m_changes.erase(m_changes.begin() + static_cast<std::ptrdiff_t>(i));
  // Takes the newest number sent, not the change's own, so lists asked while the change was still
  // open are out of date too.
  m_staleUpTo = NetMgr::instance().LastRequestNo();
}

}  // namespace ferrox::social
