/*
 * Resolves object paths for a scene build and replays deferred fix-ups, each under the location
 * saved when it was queued, so late errors still name the right object and component.
 */
#include "engine/data/load_context.h"

namespace engine::data {

std::string LoadContext::Where() const {
  std::string s = "scene \"" + sceneName_ + "\"";
  if (!objectPath.empty()) s += ", object \"" + objectPath + "\"";
  if (!component.empty()) s += ", " + component;
  return s;
}

void LoadContext::Defer(std::function<void(LoadContext&)> fixup) {
  deferred_.push_back({GameObjectHandle(object), objectPath, component, std::move(fixup)});
}

void LoadContext::RunDeferred() {
  // Moved out first, so a fix-up may call Defer() without disturbing this loop; its entry waits
  // for the next RunDeferred().
  auto pending = std::move(deferred_);
  deferred_.clear();
  for (auto& f : pending) {
    object = f.object.Get();
    objectPath = f.objectPath;
    component = f.component;
    f.fn(*this);
  }
  object = nullptr;
  objectPath.clear();
  component.clear();
}

GameObject* LoadContext::Resolve(std::string_view path, const GameObject* from) const {
  if (path == ".") return const_cast<GameObject*>(from);
  if (path.starts_with("./")) return from ? from->Find(path.substr(2)) : nullptr;
  if (path.starts_with("@")) {
    path.remove_prefix(1);
    const auto slash = path.find('/');
    // "@Lamp/Bulb" finds the template Lamp, then Bulb below it; without a slash, substr() takes
    // the whole name.
    GameObject* t = FindTemplate(*scene_, path.substr(0, slash));
    if (!t || slash == std::string_view::npos) return t;
    return t->Find(path.substr(slash + 1));
  }
  return scene_->FindIncludingInactive(path);
}

GameObject* FindTemplate(Scene& scene, std::string_view name) {
  for (GameObject* root : scene.roots())
    if (root->name() == kTemplateRoot && !root->destroyQueued())
      for (GameObject* t : root->children())
        if (t->name() == name) return t;
  return nullptr;
}

}  // namespace engine::data
