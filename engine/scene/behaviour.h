#pragma once
// Behaviour: a component with lifecycle hooks, routines and message handlers.
//
// Lifecycle, per behaviour (the order is tested in tests/engine/scene):
//  - Awake: once, when its object is first active in the hierarchy (at
//    AddComponent on an active object; after the whole tree is built for
//    scene loads and Instantiate; parents before children).
//  - OnEnable: right after Awake and each time it becomes enabled and active.
//  - Start: once, at the start of the first frame after it was first enabled,
//    before its first Update. Behaviours created during a frame start next frame.
//  - Update, then (after routines) LateUpdate: every frame while enabled and active.
//  - OnDisable: when disabled, deactivated or destroyed (if it was enabled).
//  - OnDestroy: at the end of the frame of Destroy (children before parents),
//    only if Awake ran.
//  - OnApplicationPause(paused): on every awake behaviour when the pause state changes.
// Deactivating or destroying the object stops the behaviour's routines.
// An exception escaping a hook is logged; the frame goes on with the next behaviour.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/value.h"
#include "engine/routine/routine.h"
#include "engine/scene/component.h"

namespace engine {

class Collider;  // physics layer

using MessageHandler = std::function<void(const ParamArr&)>;

class Behaviour : public Component {
 public:
  Behaviour() = default;
  Behaviour(const Behaviour& o) : Component(o), enabled_(o.enabled_) {}
  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  /// Enabled and its object active in the hierarchy (OnEnable has run).
  bool isActiveAndEnabled() const { return enable_called_; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The base Update/LateUpdate mark the behaviour as not needing that hook, so
  // the frame loop skips it from then on; overrides must not call them.
  virtual void Update() { no_update_ = true; }
  virtual void LateUpdate() { no_late_update_ = true; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}

  /// Starts a routine owned by this behaviour; runs it to its first suspension.
  /// Logs an error and returns a stale id when the object is inactive.
  RoutineId StartCoroutine(Routine routine);
  void StopCoroutine(RoutineId id);
  void StopAllCoroutines();

  /// Handler for messages by name (SendMessage, BroadcastMessage, SendMessageUpwards).
  /// A second registration under the same name replaces the first.
  void RegisterMessage(std::string name, MessageHandler handler);
  void UnregisterMessage(std::string_view name);
  /// Runs the handler for `name`; false when there is none.
  bool ReceiveMessage(std::string_view name, const ParamArr& args);

  Behaviour* AsBehaviour() override { return this; }

 private:
  friend class Scene;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enable_called_ = false;
  bool started_ = false;
  bool start_queued_ = false;
  bool runnable_ = false;  // started and enabled and active: Update runs
  bool no_update_ = false;
  bool no_late_update_ = false;
  std::uint32_t list_index_ = 0;
  // Routines and message handlers live apart, made on first use, so that the
  // part the frame loop touches stays small (one cache line for most
  // behaviours).
  struct Extras {
    std::vector<RoutineId> routines;
    std::size_t prune_at = 16;
    std::vector<std::pair<std::string, MessageHandler>> messages;
  };
  Extras& extras();
  bool HasRoutines() const { return extras_ && !extras_->routines.empty(); }
  std::unique_ptr<Extras> extras_;
};

}  // namespace engine
