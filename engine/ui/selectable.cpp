/*
 * Tracks hover and press state from pointer events and forwards clicks and selections to the
 * virtual hooks while the control is interactable.
 */
#include "engine/ui/selectable.h"

namespace engine {

const char* PointerEventKindName(PointerEventKind k) {
  // Indexed by the enum's value, so the order must match PointerEventKind exactly.
  static const char* names[] = {"Enter",     "Exit", "Down",    "Up",     "Click",
                                "BeginDrag", "Drag", "EndDrag", "Select", "UpdateSelect"};
  return names[static_cast<int>(k)];
}

bool Selectable::HandlesPointerEvent(PointerEventKind k) const {
  switch (k) {
    case PointerEventKind::Enter:
    case PointerEventKind::Exit:
    case PointerEventKind::Down:
    case PointerEventKind::Up:
    case PointerEventKind::Click:
    case PointerEventKind::Select:
      return true;
    default:
      // Drag kinds are declined so that they can climb to a parent that handles them.
      return false;
  }
}

void Selectable::OnPointerEvent(PointerEventKind k, PointerEventData& data) {
  switch (k) {
    case PointerEventKind::Enter:
      hovered_ = true;
      break;
    case PointerEventKind::Exit:
      hovered_ = false;
      break;
    case PointerEventKind::Down:
      // A control that is not interactable still takes the event, so it does not reach the
      // parents, but it never shows as pressed.
      pressed_ = IsInteractable();
      break;
    case PointerEventKind::Up:
      pressed_ = false;
      break;
    case PointerEventKind::Click:
      if (IsInteractable()) OnClick(data);
      break;
    case PointerEventKind::Select:
      if (IsInteractable()) OnSelected(data);
      break;
    default:
      break;
  }
}

}  // namespace engine
