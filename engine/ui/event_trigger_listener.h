#pragma once
// EventTriggerListener: the game's pointer-event relay. Get(object) returns the
// relay on an object, adding one on first use. One handler per event kind;
// assigning a handler replaces the previous one. onDragOut runs when a drag ends.
#include <functional>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class GameObject;

class EventTriggerListener : public Cloneable<EventTriggerListener, Behaviour>, public PointerEventTarget {
 public:
  using PointerHandler = std::function<void(GameObject&, PointerEventData&)>;
  using EventHandler = std::function<void(GameObject&, BaseEventData&)>;

  static EventTriggerListener& Get(GameObject& object);

  PointerHandler onClick, onDown, onUp, onEnter, onExit, onBeginDrag, onDrag, onDragOut;
  EventHandler onSelect, onUpdateSelect;

  EventTriggerListener() = default;
  // Handlers are run-time wiring: a copy starts without them.
  EventTriggerListener(const EventTriggerListener& o) : Cloneable(o) {}

  bool HandlesPointerEvent(PointerEventKind) const override { return true; }
  void OnPointerEvent(PointerEventKind kind, PointerEventData& data) override;
};

}  // namespace engine
