#pragma once
// What a scene build collects: errors and warnings with their location, and
// fix-ups (object references) that run once the whole scene exists.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace engine::data {

class LoadContext {
 public:
  LoadContext(Scene& scene, std::string sceneName) : scene_(&scene), sceneName_(std::move(sceneName)) {}

  Scene& scene() const { return *scene_; }
  const std::string& sceneName() const { return sceneName_; }

  /// Location of what is being read: scene "S", object "A/B", component "C".
  std::string Where() const;
  void Error(std::string_view message) { errors.push_back(Where() + ": " + std::string(message)); }
  void Warning(std::string_view message) { warnings.push_back(Where() + ": " + std::string(message)); }

  /// Runs `fixup` after every object of the scene is built, with the location
  /// of now (so its errors name the field that asked for it).
  void Defer(std::function<void(LoadContext&)> fixup);
  void RunDeferred();

  /// An object by path: "A/B" from the scene root (templates included as
  /// "@Template/Child"), "." for `from`, "./X" below `from`. Null if none.
  GameObject* Resolve(std::string_view path, const GameObject* from) const;

  /// The object being read, the component being read (for Where()).
  GameObject* object = nullptr;
  std::string objectPath;
  std::string component;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;

 private:
  struct Fixup {
    GameObjectHandle object;
    std::string objectPath, component;
    std::function<void(LoadContext&)> fn;
  };
  Scene* scene_;
  std::string sceneName_;
  std::vector<Fixup> deferred_;
};

/// Name of the inactive root object that holds a scene's templates.
inline constexpr std::string_view kTemplateRoot = "__templates";

/// A template of the loaded scenes by name (the template root's child), or null.
GameObject* FindTemplate(Scene& scene, std::string_view name);

}  // namespace engine::data
