#include "client/core/scene_object_util.h"

#include <vector>

#include "engine/scene/scene.h"

namespace ferrox {

void SceneObjectUtil::RemoveAllChild(engine::GameObject& parent) {
  // A copy: the walk must see every child even if destruction were immediate.
  const std::vector<engine::GameObject*> children = parent.children();
  for (engine::GameObject* child : children) engine::Destroy(*child);
}

}  // namespace ferrox
