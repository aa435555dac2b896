/*
 * Exchanges ranking messages with the account server in three state-machine actions. Each
 * subscribes to its answer's event on entry, sends its request if the server can be reached,
 * handles the answer in a callback and unsubscribes on exit, so an answer is handled only while
 * its state is active. Results go into the machine's global variables or, for the ranking pages,
 * into RankListProxy, whose page number outlives a single action.
 */
#include "client/social/rank_actions.h"

#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/net/messages/rank_messages.h"
#include "client/net/net_mgr.h"
#include "client/social/rank_list_proxy.h"
#include "client/social/scene_access.h"
#include "engine/scene/game_object.h"
#include "fsm/runtime.h"

namespace ferrox::social {

// At the limits the page stays put: Next on 25 gives 26, which is cut to 25, and Prev on 1 gives
// 0, which is raised to 1. Prev on 2 gives 1. None returns the page as it came, without a range
// check.
int StepPage(int page, RankListState step) {
  switch (step) {
    case RankListState::Next:
      return page + 1 > RankListProxy::kLastPage ? RankListProxy::kLastPage : page + 1;
    case RankListState::Prev:
      return page - 1 <= RankListProxy::kFirstPage ? RankListProxy::kFirstPage : page - 1;
    case RankListState::None:
      break;
  }
  return page;
}

// --- FerroxSubmitGameResult ------------------------------------------------

void FerroxSubmitGameResult::OnEnter() {
  // Subscribes before anything is sent so that the answer cannot be missed. It also comes before
  // the connection check, and OnExit removes the subscription on either path.
  EventDispatch::instance().AddEvent(S2CGameResultInfoResultResponse::EventKey(),
                                     EventHandler(this, &FerroxSubmitGameResult::SubmitGameResultCallback));
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2SGameResultInfoRequest req;
  req.data.set_win(win.Get() ? 1 : 0);
  // A missing or non-int variable is reported as 0 kills, the fallback of GlobalInt.
  req.data.set_killcount(static_cast<std::uint32_t>(GlobalInt(GetRuntime().Globals(), "击杀人数")));
  req.data.set_userid(account::PlayerInfoProxy::instance().uid);
  NetMgr::instance().SendData(req);
}

void FerroxSubmitGameResult::SubmitGameResultCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CGameResultInfoResultResponse>(args);
  if (!res) return;
  auto& globals = GetRuntime().Globals();
  // A total of 120 and a round of 7 store 127. The addition has to happen while the state is
  // active, because OnExit sets killcountRound back to 0.
  account::SetGlobalInt(globals, account::var::kKillCountAll,
                        GlobalInt(globals, account::var::kKillCountAll) + GlobalInt(globals, "killcountRound"));
  account::SetGlobalInt(globals, account::var::kRankId, static_cast<std::int32_t>(res->data.rankid()));
}

void FerroxSubmitGameResult::OnExit() {
  EventDispatch::instance().RemoveEvent(S2CGameResultInfoResultResponse::EventKey(),
                                        EventHandler(this, &FerroxSubmitGameResult::SubmitGameResultCallback));
  // Runs on every exit, answered or not, so the next round counts from zero.
  account::SetGlobalInt(GetRuntime().Globals(), "killcountRound", 0);
}

// --- FerroxGetRankIDAction -------------------------------------------------

void FerroxGetRankIDAction::OnEnter() {
  EventDispatch::instance().AddEvent(S2CRankIdInfoResultResponse::EventKey(),
                                     EventHandler(this, &FerroxGetRankIDAction::GetRankIDInfoCallBack));
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2CRankIdInfoRequest req;
  req.data.set_userid(account::PlayerInfoProxy::instance().uid);
  NetMgr::instance().SendData(req);
}

// Without a usable response nothing is stored and no event is fired, so the machine stays in this
// state until something else moves it.
void FerroxGetRankIDAction::GetRankIDInfoCallBack(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CRankIdInfoResultResponse>(args);
  if (!res) return;
  account::SetGlobalInt(GetRuntime().Globals(), account::var::kRankId, static_cast<std::int32_t>(res->data.rankid()));
  DebugTool::Log(engine::Value("RankID--------------->:" + std::to_string(res->data.rankid())));
  // Fired last, so whatever reacts to the event already finds the new rank id in the globals.
  Fire(showuiEvent);
}

void FerroxGetRankIDAction::OnExit() {
  EventDispatch::instance().RemoveEvent(S2CRankIdInfoResultResponse::EventKey(),
                                        EventHandler(this, &FerroxGetRankIDAction::GetRankIDInfoCallBack));
}

// --- FerroxRankList --------------------------------------------------------

void FerroxRankList::OnEnter() {
  EventDispatch::instance().AddEvent(S2CRankListResultResponse::EventKey(),
                                     EventHandler(this, &FerroxRankList::RankListCallback));
  auto& store = RankListProxy::instance();
  // The cast relies on currentState's names standing in the order of RankListState: None, Prev,
  // Next. The stepped page is stored before the connection check, so it moves even when no request
  // goes out. From page 3, Next stores and asks for 4; entering again with None asks for 4 once
  // more.
  store.page = StepPage(store.page, static_cast<RankListState>(currentState.Get()));
  if (!NetMgr::instance().ConnectAccServer()) return;
  C2SRankListInfoRequest req;
  req.data.set_userid(account::PlayerInfoProxy::instance().uid);
  req.data.set_page(static_cast<std::uint32_t>(store.page));
  NetMgr::instance().SendData(req);
}

void FerroxRankList::RankListCallback(const engine::ParamArr& args) {
  auto res = ResponseFrom<S2CRankListResultResponse>(args);
  if (!res) return;
  auto& store = RankListProxy::instance();
  store.ranklist.clear();
  engine::GameObject* panel = GlobalObject(GetRuntime().Globals(), "RankListObject");
  const auto& entries = res->data.ranklist();
  // Walks the 20 rows rather than the entries, so that rows beyond a short answer are blanked
  // instead of keeping the previous page's text. With 7 entries, rows 0 to 6 are filled and rows 7
  // to 19 cleared. Entries past the twentieth are neither stored nor shown.
  for (int i = 0; i < RankListProxy::kRowsPerPage; ++i) {
    // A missing panel, or one with too few children, gives a null row; the entry still goes into
    // the store.
    engine::GameObject* row = panel && i < panel->childCount() ? panel->GetChild(i) : nullptr;
    if (i < entries.size()) {
      const auto& e = entries[i];
      // Keyed by rank id, not by row, so two entries with the same id leave only the later one in
      // the store, though both get a row.
      store.ranklist[static_cast<int>(e.rankid())] = e;
      if (row) {
        SetChildText(*row, "RankID", std::to_string(e.rankid()));
        SetChildText(*row, "UserName", e.nick());
        SetChildText(*row, "KillCount", std::to_string(e.killcount()));
      }
    } else if (row) {
      SetChildText(*row, "RankID", "");
      SetChildText(*row, "UserName", "");
      SetChildText(*row, "KillCount", "");
    }
  }
}

void FerroxRankList::OnExit() {
  EventDispatch::instance().RemoveEvent(S2CRankListResultResponse::EventKey(),
                                        EventHandler(this, &FerroxRankList::RankListCallback));
}

}  // namespace ferrox::social
