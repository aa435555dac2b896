#pragma once
// One subscriber of the event bus: a callable plus the identity the bus
// compares when a handler is removed. Subscribers build a fresh handler for
// the same (owner, function) pair when they subscribe and again when they
// unsubscribe, so equality is by owner and function, never by the object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "engine/core/value.h"

namespace ferrox {

class EventHandler {
 public:
  /// A member function of `owner`; equal to any handler built from the same
  /// owner object and the same member function.
  template <class T>
  EventHandler(T* owner, void (T::*fn)(const engine::ParamArr&)) : m_owner(owner), m_type(&typeid(T)) {
    StoreFn(fn);
    m_invoke = &InvokeMember<T, void (T::*)(const engine::ParamArr&)>;
  }
  template <class T>
  EventHandler(const T* owner, void (T::*fn)(const engine::ParamArr&) const) : m_owner(owner), m_type(&typeid(T)) {
    StoreFn(fn);
    m_invoke = &InvokeMember<const T, void (T::*)(const engine::ParamArr&) const>;
  }

  /// A free or static function; its address is its identity.
  EventHandler(void (*fn)(const engine::ParamArr&)) : m_type(&typeid(void)) {
    StoreFn(fn);
    m_invoke = &InvokeFree;
  }

  /// Any callable, identified by an explicit (owner, tag) pair chosen by the
  /// subscriber: RemoveEvent with the same owner and tag removes it.
  EventHandler(const void* owner, std::uintptr_t tag, std::function<void(const engine::ParamArr&)> fn)
      : m_owner(owner),
        m_type(&typeid(std::function<void(const engine::ParamArr&)>)),
        m_closure(std::make_shared<std::function<void(const engine::ParamArr&)>>(std::move(fn))) {
    StoreFn(tag);
    m_invoke = &InvokeClosure;
  }

  void operator()(const engine::ParamArr& args) const { m_invoke(*this, args); }

  /// Same owner and same function.
  bool operator==(const EventHandler& o) const {
    return m_owner == o.m_owner && *m_type == *o.m_type && m_fn == o.m_fn;
  }

  const void* owner() const { return m_owner; }

 private:
  using Invoke = void (*)(const EventHandler&, const engine::ParamArr&);
  // Large enough for a pointer to member function on the ABIs we build for.
  using FnBytes = std::array<unsigned char, 2 * sizeof(void*)>;

  template <class F>
  void StoreFn(const F& fn) {
    static_assert(sizeof(F) <= sizeof(FnBytes), "function identity does not fit");
    static_assert(std::is_trivially_copyable_v<F>);
    std::memcpy(m_fn.data(), &fn, sizeof(F));
  }
  template <class F>
  F LoadFn() const {
    F fn;
    std::memcpy(&fn, m_fn.data(), sizeof(F));
    return fn;
  }

  template <class T, class F>
  static void InvokeMember(const EventHandler& h, const engine::ParamArr& args) {
    T* self = static_cast<T*>(const_cast<void*>(h.m_owner));
    (self->*h.LoadFn<F>())(args);
  }
  static void InvokeFree(const EventHandler& h, const engine::ParamArr& args) {
    h.LoadFn<void (*)(const engine::ParamArr&)>()(args);
  }
  static void InvokeClosure(const EventHandler& h, const engine::ParamArr& args) { (*h.m_closure)(args); }

  const void* m_owner = nullptr;
  const std::type_info* m_type;
  FnBytes m_fn{};
  Invoke m_invoke;
  std::shared_ptr<std::function<void(const engine::ParamArr&)>> m_closure;
};

}  // namespace ferrox
