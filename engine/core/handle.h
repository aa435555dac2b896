#pragma once
// Handles to scene objects and components: slot index plus generation. A handle
// to a destroyed object reads as none, never dangles. Main thread only.
#include <cstdint>
#include <functional>

namespace engine {

class GameObject;
class Component;

namespace detail {
GameObject* ResolveObject(std::uint32_t index, std::uint32_t generation);
Component* ResolveComponent(std::uint32_t index, std::uint32_t generation);
}  // namespace detail

struct GameObjectHandle {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;  // 0: none

  GameObjectHandle() = default;
  GameObjectHandle(std::nullptr_t) {}
  GameObjectHandle(const GameObject* object);  // nullptr gives none
  GameObjectHandle(const GameObject& object) : GameObjectHandle(&object) {}

  /// The live object, or nullptr once it has been destroyed.
  GameObject* Get() const { return generation ? detail::ResolveObject(index, generation) : nullptr; }
  bool IsAlive() const { return Get() != nullptr; }
  explicit operator bool() const { return IsAlive(); }
  GameObject* operator->() const { return Get(); }
  bool operator==(const GameObjectHandle&) const = default;
};

/// Typed handle to a component; reads as none once the component is destroyed.
template <class T>
struct ComponentHandle {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  ComponentHandle() = default;
  ComponentHandle(std::nullptr_t) {}
  ComponentHandle(const T* c);
  ComponentHandle(const T& c) : ComponentHandle(&c) {}
  template <class U>
  ComponentHandle(const ComponentHandle<U>& o) requires std::is_convertible_v<U*, T*> : index(o.index),
                                                                                        generation(o.generation) {}

  T* Get() const { return generation ? static_cast<T*>(detail::ResolveComponent(index, generation)) : nullptr; }
  bool IsAlive() const { return Get() != nullptr; }
  explicit operator bool() const { return IsAlive(); }
  T* operator->() const { return Get(); }
  bool operator==(const ComponentHandle&) const = default;
};

}  // namespace engine

template <>
struct std::hash<engine::GameObjectHandle> {
  size_t operator()(const engine::GameObjectHandle& h) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t(h.generation) << 32) | h.index);
  }
};
