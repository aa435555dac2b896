#pragma once
// Pointer events: what the headless pointer (engine/ui/pointer.h) delivers to
// UI components. An event goes to the first object, from the target up its
// parents, that has an active component handling that kind; every such
// component on that object receives it.
#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace engine {

enum class PointerEventKind { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag, Select, UpdateSelect };

const char* PointerEventKindName(PointerEventKind k);

/// Event data of selection events.
struct BaseEventData {
  GameObjectHandle selectedObject;
};

struct PointerEventData : BaseEventData {
  Vec2 position{0, 0};
  Vec2 pressPosition{0, 0};
  Vec2 delta{0, 0};
  int button = 0;  // 0 left/touch
  int clickCount = 0;
  bool dragging = false;
  GameObjectHandle pointerEnter;
  GameObjectHandle pointerPress;
  /// The object the driver aimed at (before bubbling up).
  GameObjectHandle target;
};

/// Implemented by components that take pointer events (with Behaviour as the other base).
class PointerEventTarget {
 public:
  virtual ~PointerEventTarget() = default;
  virtual bool HandlesPointerEvent(PointerEventKind kind) const = 0;
  virtual void OnPointerEvent(PointerEventKind kind, PointerEventData& data) = 0;
};

}  // namespace engine
