/*
 * Turns a parsed scene document into scene objects. BuildScene reads templates first, then
 * objects; ReadObject creates one object, applies its keys and recurses into its children, with
 * helpers for the transform and the components. They share one LoadContext, which is kept pointing
 * at the object and component being read and gathers errors, so reading carries on after a bad
 * value. Deferred work runs once both lists are done, and a single error from any of these steps
 * makes BuildScene remove the roots it created.
 */
#include "engine/data/scene_loader.h"

#include <map>

#include <nlohmann/json.hpp>

#include "engine/data/component_registry.h"
#include "engine/scene/behaviour.h"

namespace engine::data {
namespace {

// The table is a local static, created on first use, so a handler can be registered from a static
// initializer in another source file whatever the initialization order.
std::map<std::string, ObjectKeyHandler, std::less<>>& ObjectKeys() {
  static std::map<std::string, ObjectKeyHandler, std::less<>> keys;
  return keys;
}

struct Builder {
  Scene& scene;
  const ComponentRegistry& registry;
  LoadContext& ctx;
  std::vector<GameObject*>& createdRoots;  // every root made, so a failed build can remove them

  void ReadTransform(GameObject& o, const nlohmann::json& j) {
    if (!j.is_object()) {
      ctx.Error("\"transform\" must be an object");
      return;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
      // The try sits inside the loop, so a malformed value is reported under its own key and the
      // remaining keys are still applied.
      try {
        if (it.key() == "position") {
          o.transform().SetLocalPosition(it->get<Vec3>());
        } else if (it.key() == "rotation") {
          // The element count picks the form: [0, 0, 0, 1] is read as a quaternion, while anything
          // but a four-element array goes through the Vec3 conversion as Euler angles.
          if (it->is_array() && it->size() == 4)
            o.transform().SetLocalRotation(it->get<Quat>());
          else
            o.transform().SetLocalEulerAngles(it->get<Vec3>());
        } else if (it.key() == "scale") {
          o.transform().SetLocalScale(it->get<Vec3>());
        } else {
          ctx.Error("transform: unknown field \"" + it.key() + "\" (position, rotation, scale)");
        }
      } catch (const nlohmann::json::exception&) {
        ctx.Error("transform: \"" + it.key() + "\" must be [x, y, z]" +
                  (it.key() == "rotation" ? " (Euler degrees) or [x, y, z, w]" : ""));
      }
    }
  }

  void ReadComponents(GameObject& o, const nlohmann::json& list) {
    if (!list.is_array()) {
      ctx.Error("\"components\" must be a list");
      return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& cj = list[i];
      // The checks must come before the access: `cj` is const, and operator[] on a const JSON
      // object requires the key to exist. A missing or non-text type becomes an empty string,
      // which the lookup below reports.
      const std::string type = cj.is_object() && cj.contains("type") && cj["type"].is_string()
                                   ? cj["type"].get<std::string>()
                                   : std::string();
      // Counts from 1 for the reader of the message: the first list entry is labelled component 1.
      ctx.component = "component " + std::to_string(i + 1) + " \"" + type + "\"";
      const ComponentTypeBase* t = registry.Find(type);
      if (!t) {
        ctx.Error(type.empty() ? "a component needs a \"type\"" : "unknown component type \"" + type + "\"");
        continue;
      }
      for (auto it = cj.begin(); it != cj.end(); ++it)
        if (it.key() != "type" && it.key() != "fields" && it.key() != "enabled")
          ctx.Error("unknown key \"" + it.key() + "\" (type, enabled, fields)");
      // The component is attached before its fields are applied, so Apply works on one that
      // already belongs to its object; "enabled" comes after the fields and takes effect on
      // Behaviours only.
      auto c = t->Create();
      Component& added = o.AddComponent(std::move(c));
      if (cj.contains("fields")) t->Apply(added, cj["fields"], ctx);
      if (cj.contains("enabled")) {
        if (!cj["enabled"].is_boolean())
          ctx.Error("\"enabled\" must be true or false");
        else if (Behaviour* b = added.AsBehaviour())
          b->SetEnabled(cj["enabled"].get<bool>());
      }
    }
    ctx.component.clear();
  }

  // Creates the object and then fills it in, so a bad key leaves a partly configured object and an
  // error in the context. Returns null, with nothing created, when the entry has no usable name;
  // its children are then not read either. JSON exceptions that are not caught on the way, also
  // from nested children, end the whole top-level entry and are reported by BuildScene.
  GameObject* ReadObject(const nlohmann::json& j, GameObject* parent, const std::string& parentPath) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
      ctx.objectPath = parentPath;
      ctx.Error("an object needs a \"name\"");
      return nullptr;
    }
    const std::string name = j["name"].get<std::string>();
    // "Door" inside "House" gets "House/Door". A template directly under the holder, whose path is
    // "@", gets "@Door" without a slash, and its child "Knob" gets "@Door/Knob".
    const std::string path = parentPath.empty() ? name : parentPath == "@" ? "@" + name : parentPath + "/" + name;
    GameObject& o = scene.CreateObject(name, parent);
    // Recorded before any key is read, so a root whose reading throws halfway is still found by
    // the cleanup.
    if (!parent) createdRoots.push_back(&o);
    ctx.object = &o;
    ctx.objectPath = path;
    bool active = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const auto& k = it.key();
      const auto& v = *it;
      if (k == "name" || k == "children") continue;
      if (k == "tag") {
        if (v.is_string())
          o.SetTag(v.get<std::string>());
        else
          ctx.Error("\"tag\" must be a text");
      } else if (k == "layer") {
        if (v.is_number_integer() && v.get<int>() >= 0 && v.get<int>() < 32)
          o.SetLayer(v.get<int>());
        else
          ctx.Error("\"layer\" must be an integer 0..31");
      } else if (k == "active") {
        if (v.is_boolean())
          active = v.get<bool>();
        else
          ctx.Error("\"active\" must be true or false");
      } else if (k == "transform") {
        ReadTransform(o, v);
      } else if (k == "components") {
        ReadComponents(o, v);
      } else if (auto h = ObjectKeys().find(k); h != ObjectKeys().end()) {
        h->second(o, v, ctx);
      } else {
        ctx.Error("unknown key \"" + k + "\"");
      }
      // Component reading and registered handlers receive the same context and may change it, so
      // it is pointed back at this object before the next key.
      ctx.object = &o;
      ctx.objectPath = path;
      ctx.component.clear();
    }
    // Children are read after all other keys because the recursion moves the context to the child
    // and does not move it back; an error raised for this object after this block would carry a
    // child's path.
    if (j.contains("children")) {
      if (!j["children"].is_array())
        ctx.Error("\"children\" must be a list");
      else
        for (const auto& c : j["children"]) ReadObject(c, &o, path);
    }
    // The JSON library iterates keys in sorted order, so "active" is met before "components". The
    // loop only notes it, and it is applied here once components and children exist.
    if (!active) o.SetActive(false);
    return &o;
  }
};

}  // namespace

// A second registration under the same key replaces the first. ReadObject tests its built-in keys
// first, so a handler registered for "tag" would not be called.
void RegisterObjectKey(std::string key, ObjectKeyHandler handler) { ObjectKeys()[std::move(key)] = std::move(handler); }

bool ParseJsonWithComments(const std::string& text, nlohmann::json& out, std::string& error) {
  try {
    out = nlohmann::json::parse(text, nullptr, true, /*ignore_comments=*/true);
    return true;
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range for huge numbers
    error = e.what();
    if (auto p = error.find("] "); p != std::string::npos) error = error.substr(p + 2);
    return false;
  }
}

SceneBuildResult BuildScene(Scene& scene, const nlohmann::json& doc, const std::string& sceneName) {
  return BuildScene(scene, doc, sceneName, ComponentRegistry::Instance());
}

SceneBuildResult BuildScene(Scene& scene, const nlohmann::json& doc, const std::string& sceneName,
                            const ComponentRegistry& registry) {
  SceneBuildResult result;
  LoadContext ctx(scene, sceneName);
  // Kept apart from `result.roots`, because it also holds the template holder and roots whose
  // reading threw before they could be returned.
  std::vector<GameObject*> built;
  Builder b{scene, registry, ctx, built};
  if (!doc.is_object()) {
    ctx.Error("a scene must be a JSON object with \"objects\"");
  } else {
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "objects" && it.key() != "templates")
        ctx.Error("unknown key \"" + it.key() + "\" (objects, templates)");
    if (doc.contains("templates")) {
      // Templates live under one inactive root: never awake, found by name, copied by Instantiate.
      GameObject& holder = scene.CreateObject(std::string(kTemplateRoot));
      holder.SetActive(false);
      built.push_back(&holder);
      if (!doc["templates"].is_array())
        ctx.Error("\"templates\" must be a list");
      else
        for (const auto& t : doc["templates"]) {
          try {
            b.ReadObject(t, &holder, "@");
          } catch (const nlohmann::json::exception& e) { ctx.Error(std::string("malformed template: ") + e.what()); }
        }
    }
    if (doc.contains("objects")) {
      if (!doc["objects"].is_array())
        ctx.Error("\"objects\" must be a list");
      else
        for (const auto& o : doc["objects"]) try {
            if (GameObject* g = b.ReadObject(o, nullptr, "")) result.roots.push_back(g);
          } catch (const nlohmann::json::exception& e) {
            // A shape the checks missed: a load error, never a crash.
            ctx.Error(std::string("malformed object: ") + e.what());
          }
    }
  }
  // Reading is over, so the deferred work must not start out under the last object's name.
  ctx.object = nullptr;
  ctx.objectPath.clear();
  ctx.RunDeferred();
  // Checked after RunDeferred, so an error raised there also discards the build. Warnings do not,
  // and are returned either way.
  if (!ctx.errors.empty()) {
    for (GameObject* g : built) {
      g->SetActive(false);
      scene.Destroy(*g);
    }
    result.roots.clear();
  }
  result.errors = std::move(ctx.errors);
  result.warnings = std::move(ctx.warnings);
  return result;
}

}  // namespace engine::data
