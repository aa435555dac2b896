#pragma once
// The match result report, the player's ranking place and the ranking pages.

#include "engine/core/value.h"
#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::social {

/// Reports the match just played; on the answer adds the round's kills to
/// the total and takes the new place. Never finishes by itself.
class FerroxSubmitGameResult : public fsm::Action {
 public:
  fsm::Param<bool> win{false};

  void Params(fsm::ParamList& p) override { p("win", win); }
  void OnEnter() override;
  void OnExit() override;
  void SubmitGameResultCallback(const engine::ParamArr& args);
};

class FerroxGetRankIDAction : public fsm::Action {
 public:
  fsm::EventParam showuiEvent;

  void Params(fsm::ParamList& p) override { p("showuiEvent", showuiEvent); }
  void OnEnter() override;
  void OnExit() override;
  void GetRankIDInfoCallBack(const engine::ParamArr& args);
};

/// Steps the stored page, asks for it and writes the answer into the 20
/// rows of "RankListObject".
class FerroxRankList : public fsm::Action {
 public:
  fsm::EnumParam currentState{{"None", "Prev", "Next"}};

  void Params(fsm::ParamList& p) override { p("currentState", currentState); }
  void OnEnter() override;
  void OnExit() override;
  void RankListCallback(const engine::ParamArr& args);
};

}  // namespace ferrox::social
