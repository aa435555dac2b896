#pragma once
// Builds scene objects from a scene document:
//
//   {
//     // comments are allowed
//     "objects": [
//       {"name": "Panel", "tag": "UI", "layer": 5, "active": true,
//        "transform": {"position": [0, 1, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1]},
//        "components": [{"type": "Lightflicker", "enabled": true, "fields": {"minFlickerIntensity": 0.2}}],
//        "machines": [ ...see fsm/README.md... ],
//        "children": [ ...objects... ]}
//     ],
//     "templates": [ ...objects that are only copied (Instantiate), never live... ]
//   }
//
// rotation is Euler degrees [x, y, z] or a quaternion [x, y, z, w]. Object
// references ({"ref": "A/B"}, {"ref": "./Child"}, {"template": "Name"}) are
// resolved after every object exists. Keys other than the ones above are
// errors unless a layer registered them (RegisterObjectKey).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/data/load_context.h"
#include "engine/scene/scene.h"

namespace engine::data {

class ComponentRegistry;

/// Reads one extra object key (the state-machine layer adds "machines").
using ObjectKeyHandler = std::function<void(GameObject&, const nlohmann::json&, LoadContext&)>;
void RegisterObjectKey(std::string key, ObjectKeyHandler handler);

struct SceneBuildResult {
  std::vector<GameObject*> roots;  ///< live roots built (the template root excluded)
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool ok() const { return errors.empty(); }
};

/// Adds the document's objects to `scene`. On errors the objects built are
/// deactivated and destroyed again, so a broken scene never half-runs.
/// Call inside a Scene::LifecycleScope (engine scene loads are).
SceneBuildResult BuildScene(Scene& scene, const nlohmann::json& doc, const std::string& sceneName,
                            const ComponentRegistry& registry);
SceneBuildResult BuildScene(Scene& scene, const nlohmann::json& doc, const std::string& sceneName);

/// Parses JSON text with comments; on a syntax error returns false with the reason.
bool ParseJsonWithComments(const std::string& text, nlohmann::json& out, std::string& error);

}  // namespace engine::data
