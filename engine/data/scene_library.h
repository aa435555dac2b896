#pragma once
// The scenes folder: every NAME.json in it is a scene loadable by NAME.
// project.json in the same folder is the project-wide file (global machine
// variables and events; read by the state-machine layer).
#include <string>
#include <vector>

#include "engine/data/scene_loader.h"

namespace engine {
class Engine;
}

namespace engine::data {

inline constexpr const char* kProjectFile = "project.json";

class SceneLibrary {
 public:
  /// The FERROX_SCENES environment setting, else game/scenes of the source tree.
  static std::string DefaultFolder();

  explicit SceneLibrary(std::string folder = DefaultFolder());
  const std::string& folder() const { return folder_; }

  /// Scene names found in the folder, sorted (project.json excluded).
  std::vector<std::string> SceneNames() const;
  /// Only names listed by SceneNames() are loadable, so a name can never
  /// reach outside the folder.
  bool Has(const std::string& name) const;
  std::string PathOf(const std::string& name) const;

  /// Reads the scene file and builds it into `scene`; errors and warnings are
  /// also logged. A file that cannot be read or parsed is one error.
  SceneBuildResult Build(Scene& scene, const std::string& name) const;
  /// Registers every scene with the engine (Engine::LoadScene(name) then builds it).
  void RegisterAll(Engine& engine) const;

 private:
  std::string folder_;
};

}  // namespace engine::data
