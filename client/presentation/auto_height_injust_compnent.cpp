/*
 * Recomputes the container's height from nothing on each update, so added, removed or resized
 * children are picked up without any notice.
 */
#include "client/presentation/auto_height_injust_compnent.h"

#include "client/core/debug_tool.h"
#include "engine/scene/game_object.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace ferrox::presentation {

void AutoHeightInjustCompnent::Update() {
  auto* own = GetComponent<engine::RectTransform>();
  if (!own) return;
  float height = 0;
  for (engine::GameObject* child : gameObject().children()) {
    auto* rect = child->GetComponent<engine::RectTransform>();
    if (!child->GetComponent<engine::Image>() || !rect) {
      if (!warned_) DebugTool::Warning("AutoHeightInjustCompnent: \"" + child->Path() + "\" has no image");
      warned_ = true;
      return;
    }
    // Spacing follows the last child too: heights 20, 30 and 40 give 105. With no children the
    // height becomes 0.
    height += rect->rect().height + kSpacing;
  }
  own->sizeDelta = {own->sizeDelta.x, height};
}

}  // namespace ferrox::presentation
