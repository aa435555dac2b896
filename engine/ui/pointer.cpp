/*
 * Turns driver calls into sequences of pointer events and delivers them synchronously. The path
 * overloads look the object up and forward to the object overloads, which check that it is active,
 * fill one PointerEventData and pass it through Send for each step. Handlers may destroy objects
 * between steps, so a gesture holds a handle and looks the target up again before each event. The
 * result is true when at least one event found a taker.
 */
#include "engine/ui/pointer.h"

#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"

namespace engine {

namespace {

GameObject* Resolve(Engine& engine, std::string_view path) {
  GameObject* o = engine.scene().Find(path);
  if (!o) LogWarning("Pointer: no active object at \"" + std::string(path) + "\"");
  return o;
}

bool Usable(GameObject& o) {
  if (o.activeInHierarchy()) return true;
  LogWarning("Pointer: \"" + o.Path() + "\" is inactive");
  return false;
}

PointerEventData DataFor(GameObject& o) {
  PointerEventData d;
  d.target = o.handle();
  d.pointerEnter = o.handle();
  d.clickCount = 1;
  return d;
}

}  // namespace

// Climbs from the target until an object has an enabled component that handles this kind, then
// delivers to all such components there and stops. A click on a label inside a button thus reaches
// the button.
bool Pointer::Send(GameObject& target, PointerEventKind kind, PointerEventData& data) {
  for (GameObject* o = &target; o; o = o->parent()) {
    // Gestures check activity only at the start, so this catches a target that a handler has
    // hidden since; later events of the gesture are still tried.
    if (!o->activeInHierarchy()) return false;
    // Gathered before any handler runs, since a handler may add or remove components while the
    // list is being walked. Handles let a component destroyed by an earlier taker be skipped.
    std::vector<ComponentHandle<Component>> takers;
    for (const auto& c : o->components()) {
      Behaviour* b = c->AsBehaviour();
      auto* t = dynamic_cast<PointerEventTarget*>(c.get());
      if (b && t && b->isActiveAndEnabled() && t->HandlesPointerEvent(kind)) takers.push_back(c->handle());
    }
    if (takers.empty()) continue;
    // Records the object that takes the press, which may be a parent of data.target. The gesture
    // shares one data object, so its later events see this too.
    if (kind == PointerEventKind::Down) data.pointerPress = o->handle();
    if (kind == PointerEventKind::Select) data.selectedObject = o->handle();
    for (auto& h : takers) {
      Component* c = h.Get();
      if (!c) continue;
      try {
        // The cast succeeded when the handle was collected, so the result is used without a check.
        dynamic_cast<PointerEventTarget*>(c)->OnPointerEvent(kind, data);
      } catch (const std::exception& e) {
        LogError("Exception in " + c->TypeName() + " " + PointerEventKindName(kind) + " on \"" +
                 c->gameObject().name() + "\": " + e.what());
      } catch (...) { LogError("Unknown exception in " + c->TypeName() + " " + PointerEventKindName(kind)); }
    }
    return true;
  }
  return false;
}

bool Pointer::Click(GameObject& o) {
  if (!Usable(o)) return false;
  const GameObjectHandle h = o.handle();
  PointerEventData d = DataFor(o);
  bool taken = false;
  for (PointerEventKind k : {PointerEventKind::Enter, PointerEventKind::Down, PointerEventKind::Select,
                             PointerEventKind::Up, PointerEventKind::Click, PointerEventKind::Exit}) {
    GameObject* cur = h.Get();  // a handler may have destroyed or hidden it
    if (!cur) break;
    // Unlike ||, |= always evaluates Send, so later events go out even after one was taken.
    taken |= Send(*cur, k, d);
  }
  return taken;
}

bool Pointer::Press(GameObject& o) {
  if (!Usable(o)) return false;
  const GameObjectHandle h = o.handle();
  PointerEventData d = DataFor(o);
  bool taken = false;
  for (PointerEventKind k : {PointerEventKind::Enter, PointerEventKind::Down, PointerEventKind::Select})
    if (GameObject* cur = h.Get()) taken |= Send(*cur, k, d);
  return taken;
}

bool Pointer::Release(GameObject& o) {
  if (!Usable(o)) return false;
  const GameObjectHandle h = o.handle();
  // Fresh data: what an earlier Press recorded, such as pointerPress, is not carried over.
  PointerEventData d = DataFor(o);
  bool taken = false;
  for (PointerEventKind k : {PointerEventKind::Up, PointerEventKind::Exit})
    if (GameObject* cur = h.Get()) taken |= Send(*cur, k, d);
  return taken;
}

bool Pointer::Drag(GameObject& o, Vec2 delta) {
  if (!Usable(o)) return false;
  const GameObjectHandle h = o.handle();
  PointerEventData d = DataFor(o);
  bool taken = false;
  auto send = [&](PointerEventKind k) {
    if (GameObject* cur = h.Get()) taken |= Send(*cur, k, d);
  };
  send(PointerEventKind::Down);
  // Set after Down and cleared before Up, so only the three drag events report dragging.
  d.dragging = true;
  send(PointerEventKind::BeginDrag);
  d.delta = delta;
  // pressPosition stays at its default of zero here, so a delta of (5, 3) gives position (5, 3).
  d.position = d.pressPosition + delta;
  send(PointerEventKind::Drag);
  send(PointerEventKind::EndDrag);
  d.dragging = false;
  send(PointerEventKind::Up);
  return taken;
}

namespace {

// Shared by the split drag calls. Each call builds its own data, so nothing adds up between them:
// two moves of (3, 0) both report position (3, 0).
bool SendAll(GameObject& o, std::initializer_list<PointerEventKind> kinds, Vec2 delta, bool dragging) {
  if (!Usable(o)) return false;
  const GameObjectHandle h = o.handle();
  PointerEventData d = DataFor(o);
  bool taken = false;
  for (PointerEventKind k : kinds) {
    GameObject* cur = h.Get();
    if (!cur) break;
    const bool drag = k == PointerEventKind::Drag;
    d.dragging = dragging || drag;
    // Only the Drag event carries motion; the events around it report a zero delta.
    d.delta = drag ? delta : Vec2{0, 0};
    d.position = d.pressPosition + d.delta;
    taken |= Pointer::Send(*cur, k, d);
  }
  return taken;
}

}  // namespace

bool Pointer::DragStart(GameObject& o, Vec2 delta) {
  return SendAll(o, {PointerEventKind::Down, PointerEventKind::BeginDrag, PointerEventKind::Drag}, delta, false);
}
// Passes dragging as true because the finger is already down from an earlier DragStart.
bool Pointer::DragMove(GameObject& o, Vec2 delta) { return SendAll(o, {PointerEventKind::Drag}, delta, true); }
bool Pointer::DragEnd(GameObject& o) {
  return SendAll(o, {PointerEventKind::EndDrag, PointerEventKind::Up}, {0, 0}, false);
}
bool Pointer::DragStart(Engine& e, std::string_view path, Vec2 delta) {
  GameObject* o = Resolve(e, path);
  // Resolve has already logged a missing object, so the short circuit just returns false.
  return o && DragStart(*o, delta);
}
bool Pointer::DragMove(Engine& e, std::string_view path, Vec2 delta) {
  GameObject* o = Resolve(e, path);
  return o && DragMove(*o, delta);
}
bool Pointer::DragEnd(Engine& e, std::string_view path) {
  GameObject* o = Resolve(e, path);
  return o && DragEnd(*o);
}

bool Pointer::Click(Engine& e, std::string_view path) {
  GameObject* o = Resolve(e, path);
  return o && Click(*o);
}
bool Pointer::Press(Engine& e, std::string_view path) {
  GameObject* o = Resolve(e, path);
  return o && Press(*o);
}
bool Pointer::Release(Engine& e, std::string_view path) {
  GameObject* o = Resolve(e, path);
  return o && Release(*o);
}
bool Pointer::Drag(Engine& e, std::string_view path, Vec2 delta) {
  GameObject* o = Resolve(e, path);
  return o && Drag(*o, delta);
}

}  // namespace engine
