#pragma once
// Scene: owns the live scene objects and drives their lifecycle. One per
// Engine. Changes made during a traversal are deferred: objects created in a
// frame start next frame, Destroy takes effect at the end of the frame.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/game_object.h"

namespace engine {

class Engine;

class Scene {
 public:
  explicit Scene(Engine& engine);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  /// Destroys every object (OnDisable and OnDestroy run).
  ~Scene();

  Engine& engine() const { return *engine_; }

  /// New active object, under `parent` or at the root.
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  /// Deep copy of `original` and its children with their components. The root
  /// copy is named name + "(Clone)". With a parent, local values are kept; at
  /// the root the copy takes the original's world position and rotation.
  /// Awake/OnEnable run on the copies (parents first) before this returns.
  GameObject& Instantiate(const GameObject& original, GameObject* parent = nullptr);
  GameObject& Instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent = nullptr);

  /// Destroys `object` and its children at the end of this frame (or of the first
  /// frame at least `delaySeconds` later). Repeated calls are harmless.
  void Destroy(GameObject& object, float delaySeconds = 0);
  void Destroy(Component& component);
  /// Keeps the object's whole tree (from its root) alive across scene loads.
  void DontDestroyOnLoad(GameObject& object);

  /// Active object by name (first in hierarchy order), or by path "Root/A/B" when it holds '/'.
  GameObject* Find(std::string_view nameOrPath) const;
  /// As Find, but inactive objects count too.
  GameObject* FindIncludingInactive(std::string_view nameOrPath) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (GameObject* r : roots_)
      if (T* t = r->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (GameObject* r : roots_)
      for (T* t : r->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
  }

  const std::vector<GameObject*>& roots() const { return roots_; }
  std::size_t objectCount() const { return objects_.size(); }
  std::size_t behaviourCount() const { return behaviour_count_; }

  /// While a scope lives, new components and activations wait for their Awake and
  /// OnEnable; when the last scope ends, they run over the scene, parents first.
  /// Scene loaders build inside one so fields are set before Awake.
  class LifecycleScope {
   public:
    explicit LifecycleScope(Scene& s) : s_(&s) { ++s_->defer_; }
    LifecycleScope(const LifecycleScope&) = delete;
    LifecycleScope& operator=(const LifecycleScope&) = delete;
    ~LifecycleScope();

   private:
    Scene* s_;
  };
  LifecycleScope DeferLifecycle() { return LifecycleScope(*this); }

  // Frame phases, called by Engine::Step.
  void RunStart();
  void RunUpdate();
  void RunLateUpdate();
  void ProcessDestroyQueue(double now);
  void BroadcastApplicationPause(bool paused);
  /// Destroys every root object not kept by DontDestroyOnLoad.
  void UnloadForSceneChange();

 private:
  friend class GameObject;
  friend class Behaviour;

  struct DelayedDestroy {
    double at;
    GameObjectHandle object;
  };

  void OnAttached(Component& c);
  void OnParentChanged(GameObject& o, GameObject* old_parent);
  void UpdateActivity(GameObject& o);
  void RecomputeActivity(GameObject& o, bool parent_active, std::vector<GameObjectHandle>& changed);
  void RefreshObject(GameObject& o);
  void RefreshSubtree(GameObject& o);
  void RefreshBehaviour(Behaviour& b);
  void SetRunnable(Behaviour& b);
  void DestroyNow(GameObject& o);
  void DestroyComponentNow(Component& c);
  void RemoveBehaviour(Behaviour& b);
  GameObject& CloneTree(const GameObject& original, GameObject* parent, CloneMap& map);
  GameObject* FindImpl(std::string_view nameOrPath, bool include_inactive) const;

  Engine* engine_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  // Update order. Flags live here, dense, so idle frames touch little memory;
  // entries are null after removal until compacted at the end of the frame.
  struct UpdateEntry {
    Behaviour* b;
    bool update;
    bool late;
  };
  std::vector<UpdateEntry> behaviours_;
  int late_count_ = 0;         // entries with `late` set
  bool bulk_destroy_ = false;  // roots_ is rebuilt by the caller
  std::size_t behaviour_count_ = 0;
  bool behaviours_dirty_ = false;
  std::vector<ComponentHandle<Behaviour>> pending_start_, start_batch_;
  std::vector<GameObjectHandle> destroy_objects_;
  std::vector<ComponentHandle<Component>> destroy_components_;
  std::vector<DelayedDestroy> delayed_;
  int defer_ = 0;
  bool tearing_down_ = false;
};

/// Free-function shorthands on the object's own scene.
inline void Destroy(GameObject& o, float delaySeconds = 0) { o.scene().Destroy(o, delaySeconds); }
inline void Destroy(Component& c) { c.scene().Destroy(c); }
inline void DontDestroyOnLoad(GameObject& o) { o.scene().DontDestroyOnLoad(o); }
inline GameObject& Instantiate(const GameObject& original, GameObject* parent = nullptr) {
  return original.scene().Instantiate(original, parent);
}
inline GameObject& Instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent = nullptr) {
  return original.scene().Instantiate(original, position, rotation, parent);
}

}  // namespace engine
