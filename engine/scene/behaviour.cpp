/*
 * Ties coroutines and named message handlers to their behaviour, keeping both in an Extras block
 * made on first need. The coroutines themselves live in the engine's scheduler and only their ids
 * are stored here, so starting and stopping need an attached owner to reach it. Enable changes are
 * handed to the scene.
 */
#include "engine/scene/behaviour.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace engine {

Behaviour::~Behaviour() {
  if (attached() && HasRoutines()) StopAllCoroutines();
}

Behaviour::Extras& Behaviour::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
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
  Extras& x = extras();
  // If 12 of 16 ids are still running, the next prune waits until 24 are stored; 16 is the floor.
  if (x.routines.size() >= x.prune_at) {  // drop ended ones; amortised O(1) per start
    RoutineScheduler& s = engine().routines();
    std::erase_if(x.routines, [&](RoutineId id) { return !s.IsRunning(id); });
    x.prune_at = std::max<std::size_t>(16, x.routines.size() * 2);
  }
  RoutineId id = engine().routines().Start(std::move(routine), this);
  // Start may already have run the routine to its end, and then there is no id to keep.
  if (engine().routines().IsRunning(id)) extras().routines.push_back(id);
  return id;
}

void Behaviour::StopCoroutine(RoutineId id) {
  if (!attached()) return;
  engine().routines().Stop(id);
  if (extras_) std::erase(extras_->routines, id);
}

void Behaviour::StopAllCoroutines() {
  if (!attached() || !extras_) return;
  RoutineScheduler& s = engine().routines();
  std::vector<RoutineId> ids;
  // Emptying the list first keeps this loop unaffected if stopping a routine leads back into this
  // behaviour.
  ids.swap(extras_->routines);
  for (RoutineId id : ids) s.Stop(id);
}

void Behaviour::RegisterMessage(std::string name, MessageHandler handler) {
  auto& messages = extras().messages;
  // A linear search keeps names unique, so ReceiveMessage can stop at its first match.
  for (auto& [n, h] : messages)
    if (n == name) {
      h = std::move(handler);
      return;
    }
  messages.emplace_back(std::move(name), std::move(handler));
}

void Behaviour::UnregisterMessage(std::string_view name) {
  if (extras_) std::erase_if(extras_->messages, [&](const auto& m) { return m.first == name; });
}

bool Behaviour::ReceiveMessage(std::string_view name, const ParamArr& args) {
  if (!extras_) return false;
  for (auto& [n, h] : extras_->messages)
    if (n == name) {
      MessageHandler copy = h;  // the handler may re-register itself
      copy(args);
      return true;
    }
  return false;
}

}  // namespace engine
