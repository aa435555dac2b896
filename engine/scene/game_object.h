#pragma once
// GameObject: a scene node with a name, tag, layer, active flag, parent and
// children, a Transform and components. The Scene owns every object; hold
// objects across frames through GameObjectHandle, which reads as none once
// the object is destroyed.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/value.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/scene/transform.h"

namespace engine {

class Scene;

enum class SendMessageOptions { RequireReceiver, DontRequireReceiver };

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return active_self_; }
  /// It and all its parents are active.
  bool activeInHierarchy() const { return active_in_hierarchy_; }
  /// Runs OnEnable/OnDisable (and Awake on first activation) over the subtree
  /// whose activity changes; deactivation stops their routines.
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  GameObject* parent() const { return parent_; }
  GameObject& root();
  const std::vector<GameObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int index) const;
  /// Re-parents (null: to the scene root). Refuses cycles with an error.
  void SetParent(GameObject* parent, bool worldPositionStays = true);
  bool IsChildOf(const GameObject& ancestor) const;
  /// Descendant by relative path "A/B/C" (inactive objects included), or null.
  GameObject* Find(std::string_view path) const;
  /// "Root/A/B" from the scene root.
  std::string Path() const;

  Scene& scene() const { return *scene_; }
  GameObjectHandle handle() const { return handle_; }
  /// Destroy has been called; the object goes away at the end of the frame.
  bool destroyQueued() const { return destroy_queued_; }

  /// Adds a component. On an active object a Behaviour gets Awake and
  /// OnEnable before this returns (unless a scene build defers them).
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must derive from Component");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  /// Adds an already built component (used by Instantiate and scene loaders).
  Component& AddComponent(std::unique_ptr<Component> c) { return Attach(std::move(c)); }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_queued_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_queued_) out.push_back(t);
    return out;
  }
  /// This object and its descendants, depth first, parents before children.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !active_in_hierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (GameObject* c : children_)
      if (T* t = c->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  /// Messages by name to the behaviours of this object (only when active).
  /// Returns whether any behaviour received it; with RequireReceiver a miss is logged as an error.
  bool SendMessage(std::string_view name, const ParamArr& args = {},
                   SendMessageOptions options = SendMessageOptions::RequireReceiver);
  /// One argument (any type a Value is made from).
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, ParamArr> && std::is_constructible_v<Value, const T&>) bool SendMessage(
      std::string_view name, const T& arg, SendMessageOptions options = SendMessageOptions::RequireReceiver) {
    return SendMessage(name, ParamArr{Value(arg)}, options);
  }
  /// This object and every active descendant.
  bool BroadcastMessage(std::string_view name, const ParamArr& args = {},
                        SendMessageOptions options = SendMessageOptions::RequireReceiver);
  /// This object and each of its parents up to the root.
  bool SendMessageUpwards(std::string_view name, const ParamArr& args = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, ParamArr> &&
           std::is_constructible_v<Value, const T&>) bool SendMessageUpwards(std::string_view name, const T& arg,
                                                                             SendMessageOptions options =
                                                                                 SendMessageOptions::RequireReceiver) {
    return SendMessageUpwards(name, ParamArr{Value(arg)}, options);
  }

 private:
  friend class Scene;
  friend class std::default_delete<GameObject>;
  friend struct GameObjectHandle;
  friend class Behaviour;
  GameObject(Scene& scene, std::string name);

  Component& Attach(std::unique_ptr<Component> c);
  bool DeliverMessage(std::string_view name, const ParamArr& args);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !active_in_hierarchy_) return;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_queued_) out.push_back(t);
    for (GameObject* c : children_) c->CollectInChildren<T>(out, includeInactive);
  }

  Scene* scene_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool active_self_ = true;
  bool active_in_hierarchy_ = false;  // set when it joins the scene
  bool destroy_queued_ = false;
  bool dont_destroy_on_load_ = false;
  bool dying_ = false;  // in its end-of-frame destruction
  GameObjectHandle handle_;
  std::size_t scene_index_ = 0;  // position in Scene::objects_
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Transform transform_{*this};
};

template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace engine
