#include "engine/scene/behaviour.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace engine {

Behaviour::~Behaviour() {
  if (attached() && !routines_.empty()) StopAllCoroutines();
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (attached()) scene().RefreshBehaviour(*this);
}

RoutineId Behaviour::StartCoroutine(Routine routine) {
  if (!attached() || !gameObject().activeInHierarchy() || gameObject().dying_) {
    LogError("Coroutine couldn't be started because \"" + (attached() ? gameObject().name() : std::string("?")) +
             "\" is inactive or destroyed; activate the object first");
    return {};
  }
  if (routines_.size() >= prune_at_) {  // drop ended ones; amortised O(1) per start
    RoutineScheduler& s = engine().routines();
    std::erase_if(routines_, [&](RoutineId id) { return !s.IsRunning(id); });
    prune_at_ = std::max<std::size_t>(16, routines_.size() * 2);
  }
  RoutineId id = engine().routines().Start(std::move(routine), this);
  if (engine().routines().IsRunning(id)) routines_.push_back(id);
  return id;
}

void Behaviour::StopCoroutine(RoutineId id) {
  if (!attached()) return;
  engine().routines().Stop(id);
  std::erase(routines_, id);
}

void Behaviour::StopAllCoroutines() {
  if (!attached()) return;
  RoutineScheduler& s = engine().routines();
  std::vector<RoutineId> ids;
  ids.swap(routines_);
  for (RoutineId id : ids) s.Stop(id);
}

void Behaviour::RegisterMessage(std::string name, MessageHandler handler) {
  for (auto& [n, h] : messages_)
    if (n == name) {
      h = std::move(handler);
      return;
    }
  messages_.emplace_back(std::move(name), std::move(handler));
}

void Behaviour::UnregisterMessage(std::string_view name) {
  std::erase_if(messages_, [&](const auto& m) { return m.first == name; });
}

bool Behaviour::ReceiveMessage(std::string_view name, const ParamArr& args) {
  for (auto& [n, h] : messages_)
    if (n == name) {
      MessageHandler copy = h;  // the handler may re-register itself
      copy(args);
      return true;
    }
  return false;
}

}  // namespace engine
