#include "fsm/actions/load_scene_action.h"

#include <utility>
#include <vector>

#include "engine/runtime/engine.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace fsm {
namespace {

std::vector<std::pair<int, LoadSceneAction::Hook>>& Hooks() {
  static std::vector<std::pair<int, LoadSceneAction::Hook>> hooks;
  return hooks;
}

}  // namespace

int LoadSceneAction::AddAfterLoadHook(Hook hook) {
  static int next = 1;
  Hooks().emplace_back(next, std::move(hook));
  return next++;
}

void LoadSceneAction::RemoveAfterLoadHook(int id) {
  std::erase_if(Hooks(), [id](const auto& h) { return h.first == id; });
}

void LoadSceneAction::OnEnter() {
  const std::string name = sceneName.Get();
  engine::Engine* e = engine::Engine::CurrentOrNull();
  m_ok = e && !name.empty() && e->HasScene(name);
  if (m_ok) {
    if (keepOwner.Get())
      if (engine::GameObject* o = Owner()) engine::DontDestroyOnLoad(*o);
    // Inside a frame the engine loads at the end of it. Outside one it would
    // load at once and destroy this machine under its own feet: wait until
    // no machine is busy.
    if (e->inFrame())
      e->LoadScene(name);
    else
      GetRuntime().Defer([e, name] { e->LoadScene(name); });
  } else {
    GetRuntime().Log(LogLevel::Warning, Location() + ": no scene \"" + name + "\" to load");
  }
  if (Variable* v = successFlag.Get()) v->value = m_ok;
  Fire(m_ok ? successEvent : failureEvent);
  AfterLoad();
  Finish();
}

void LoadSceneAction::AfterLoad() {
  auto hooks = Hooks();  // a hook may remove itself
  for (auto& [_, h] : hooks) h(*this);
}

std::string LoadSceneAction::ErrorCheck() {
  if (!sceneName.IsSet()) return "no scene name set";
  return {};
}

}  // namespace fsm
