#pragma once
// LoadScene: loads a scene by name at the end of the frame, writes whether it
// exists into `successFlag`, fires `successEvent` or `failureEvent`, then runs
// AfterLoad (the process-wide after-load hooks) and finishes.
#include <functional>

#include "fsm/action.h"

namespace fsm {

class LoadSceneAction : public Action {
 public:
  Param<std::string> sceneName;
  VarRef successFlag{VarKind::Bool};
  EventParam successEvent, failureEvent;
  /// Keep the machine's own object (and its tree) across the load.
  Param<bool> keepOwner{false};

  void Params(ParamList& p) override {
    p("sceneName", sceneName)("successFlag", successFlag)("successEvent", successEvent)("failureEvent", failureEvent)(
        "keepOwner", keepOwner);
  }
  void OnEnter() override;
  std::string ErrorCheck() override;

  /// Whether the last OnEnter found the scene and asked for it.
  bool succeeded() const { return m_ok; }

  using Hook = std::function<void(LoadSceneAction&)>;
  /// Runs after every scene load made by this action (after the flag and the event).
  static int AddAfterLoadHook(Hook hook);
  static void RemoveAfterLoadHook(int id);

 protected:
  /// Runs the hooks; a subclass may add its own steps.
  virtual void AfterLoad();

 private:
  bool m_ok = false;
};

}  // namespace fsm
