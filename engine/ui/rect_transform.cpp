/*
 * Computes a rectangle's size from its anchors and its parent's size, recursing upward until a
 * parent has no RectTransform.
 */
#include "engine/ui/rect_transform.h"

#include "engine/scene/game_object.h"

namespace engine {

Vec2 RectTransform::ParentSize() const {
  GameObject* p = attached() ? gameObject().parent() : nullptr;
  if (p)
    if (auto* prt = p->GetComponent<RectTransform>()) return prt->size();
  // With no parent rectangle the anchors add nothing and the size is sizeDelta alone.
  return Vec2(0);
}

Vec2 RectTransform::size() const { return ParentSize() * (anchorMax - anchorMin) + sizeDelta; }

Rect RectTransform::rect() const {
  const Vec2 s = size();
  return Rect{-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  const int i = axis == Axis::Horizontal ? 0 : 1;
  // Solves size() for sizeDelta: for a parent 800 wide and anchors 0.25 to 0.75, a size of 500
  // gives 500 - 400 = 100.
  sizeDelta[i] = size - ParentSize()[i] * (anchorMax[i] - anchorMin[i]);
}

}  // namespace engine
