#pragma once
// Scene-object helpers used by the list screens.

#include "engine/scene/game_object.h"

namespace ferrox {

struct SceneObjectUtil {
  /// Destroys every direct child of `parent` (at the end of the frame).
  static void RemoveAllChild(engine::GameObject& parent);
};

struct SceneObjectExtensions {
  /// True when `target` and all its parents are active.
  static bool GetActive(const engine::GameObject& target) { return target.activeInHierarchy(); }
  /// A destroyed or empty handle is not active.
  static bool GetActive(engine::GameObjectHandle target) {
    const engine::GameObject* o = target.Get();
    return o != nullptr && o->activeInHierarchy();
  }
};

}  // namespace ferrox
