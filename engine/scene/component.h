#pragma once
// Component: a piece of data or behaviour attached to one GameObject. The
// object owns its components. Copying a component copies its fields only:
// its owner, handle and registrations belong to the original.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/handle.h"

namespace engine {

class GameObject;
class Transform;
class Scene;
class Engine;
class Behaviour;

/// Original-to-copy map handed to OnCloned after Instantiate.
struct CloneMap {
  std::unordered_map<const GameObject*, GameObject*> objects;
  std::unordered_map<const Component*, Component*> components;
  /// The copy of `o` when it lies inside the instantiated tree, else `o` itself.
  GameObjectHandle Map(GameObjectHandle o) const;
  GameObject* Map(GameObject* o) const;
  template <class T>
  T* Map(T* c) const {
    auto it = components.find(c);
    return it == components.end() ? c : static_cast<T*>(it->second);
  }
};

class Component {
 public:
  Component() = default;
  Component(const Component&) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Scene& scene() const;
  Engine& engine() const;
  bool attached() const { return owner_ != nullptr; }
  ComponentHandle<Component> handle() const { return ComponentHandle<Component>(this); }

  /// Copy used by Instantiate; return null when the type cannot be copied.
  /// Derive from Cloneable<T> to get it from T's copy constructor.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }
  /// After Instantiate: remap references into the copied tree (see CloneMap).
  virtual void OnCloned(const CloneMap&) {}
  /// Readable type name for logs.
  virtual std::string TypeName() const;

  template <class T>
  T* GetComponent() const;

  virtual Behaviour* AsBehaviour() { return nullptr; }

  // Components come from size-class pools so that behaviours created together
  // sit together in memory and the frame loop streams through them.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  friend class GameObject;
  friend class Scene;
  template <class T>
  friend struct ComponentHandle;

  GameObject* owner_ = nullptr;
  std::uint32_t slot_ = 0;
  std::uint32_t generation_ = 0;
  bool destroy_queued_ = false;
  bool dying_ = false;
};

/// CRTP helper: Clone() through the copy constructor of Derived.
template <class Derived, class Base = Component>
class Cloneable : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

template <class T>
ComponentHandle<T>::ComponentHandle(const T* c) {
  if (c) {
    const Component* base = c;
    index = base->slot_;
    generation = base->generation_;
  }
}

}  // namespace engine
