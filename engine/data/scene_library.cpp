/*
 * Finds scene files in one folder and turns a scene name into built objects. The directory is
 * scanned anew for each listing and each name check, and no file content is cached, so edits on
 * disk show at the next load. Build checks the name, reads and parses the file, then hands the
 * document to BuildScene and logs what comes back.
 */
#include "engine/data/scene_library.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"

namespace engine::data {

namespace fs = std::filesystem;

std::string SceneLibrary::DefaultFolder() {
  // A variable that is set but empty counts as unset and falls through to the compiled-in folder.
  if (const char* env = std::getenv("FERROX_SCENES"); env && *env) return env;
#ifdef FERROX_DEFAULT_SCENES
  return FERROX_DEFAULT_SCENES;
#else
  return "game/scenes";
#endif
}

SceneLibrary::SceneLibrary(std::string folder) : folder_(std::move(folder)) {}

std::vector<std::string> SceneLibrary::SceneNames() const {
  std::vector<std::string> out;
  // A folder that cannot be opened sets `ec` and gives an end iterator, so it reads as having no
  // scenes instead of throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder_, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    if (e.path().filename() == kProjectFile) continue;
    out.push_back(e.path().stem().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool SceneLibrary::Has(const std::string& name) const {
  const auto names = SceneNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string SceneLibrary::PathOf(const std::string& name) const {
  return (fs::path(folder_) / (name + ".json")).string();
}

SceneBuildResult SceneLibrary::Build(Scene& scene, const std::string& name) const {
  SceneBuildResult result;
  if (!Has(name)) {
    result.errors.push_back("scene \"" + name + "\": no such scene in " + folder_);
  } else {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    std::string error;
    // An empty file passes this check and is reported by the parser instead.
    if (!in)
      result.errors.push_back("scene \"" + name + "\": cannot read " + PathOf(name));
    else if (!ParseJsonWithComments(text.str(), doc, error))
      result.errors.push_back("scene \"" + name + "\": " + PathOf(name) + ": " + error);
    else
      result = BuildScene(scene, doc, name);
  }
  for (const auto& w : result.warnings) LogWarning(w);
  for (const auto& e : result.errors) LogError(e);
  return result;
}

void SceneLibrary::RegisterAll(Engine& engine) const {
  for (const auto& name : SceneNames()) {
    // The callback holds its own copy of the library, so it may outlive this one.
    SceneLibrary self = *this;
    engine.RegisterScene(name, [self, name](Scene& scene) { self.Build(scene, name); });
  }
}

}  // namespace engine::data
