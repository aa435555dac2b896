#pragma once
// RectTransform: the layout rectangle of a UI object, next to its Transform.
// Size follows the anchors: parent size * (anchorMax - anchorMin) + sizeDelta.
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {

class RectTransform : public Cloneable<RectTransform> {
 public:
  enum class Axis { Horizontal, Vertical };

  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};

  /// Rectangle in local space, relative to the pivot.
  Rect rect() const;
  Vec2 size() const;
  /// Sets sizeDelta so the size along `axis` becomes `size` under the current anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

 private:
  Vec2 ParentSize() const;
};

}  // namespace engine
