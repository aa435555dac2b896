/*
 * Finds or adds the relay on an object and passes each pointer event to the one handler stored for
 * its kind. The listener accepts every kind, so while active it ends an event's climb to the
 * parents even if that handler is empty.
 */
#include "engine/ui/event_trigger_listener.h"

#include "engine/scene/game_object.h"

namespace engine {

EventTriggerListener& EventTriggerListener::Get(GameObject& object) {
  if (auto* l = object.GetComponent<EventTriggerListener>()) return *l;
  return object.AddComponent<EventTriggerListener>();
}

void EventTriggerListener::OnPointerEvent(PointerEventKind kind, PointerEventData& data) {
  // Copy first: a handler may assign a new handler for its own kind.
  auto run = [&](const PointerHandler& h) {
    // An empty std::function tests false, so a kind without a handler is skipped.
    if (PointerHandler copy = h) copy(gameObject(), data);
  };
  // Selection handlers take the base event type, to which PointerEventData converts as a
  // reference.
  auto runBase = [&](const EventHandler& h) {
    if (EventHandler copy = h) copy(gameObject(), data);
  };
  switch (kind) {
    case PointerEventKind::Click:
      run(onClick);
      break;
    case PointerEventKind::Down:
      run(onDown);
      break;
    case PointerEventKind::Up:
      run(onUp);
      break;
    case PointerEventKind::Enter:
      run(onEnter);
      break;
    case PointerEventKind::Exit:
      run(onExit);
      break;
    case PointerEventKind::BeginDrag:
      run(onBeginDrag);
      break;
    case PointerEventKind::Drag:
      run(onDrag);
      break;
    case PointerEventKind::EndDrag:
      run(onDragOut);
      break;
    case PointerEventKind::Select:
      runBase(onSelect);
      break;
    case PointerEventKind::UpdateSelect:
      runBase(onUpdateSelect);
      break;
  }
}

}  // namespace engine
