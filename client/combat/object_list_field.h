#pragma once
// A scene field holding a list of objects, [{"ref": path}, ...] (in order),
// resolved once the whole scene is built so that it may name any object.
#include <string>
#include <vector>

#include "engine/data/component_registry.h"
#include "engine/data/load_context.h"

namespace ferrox::combat {

template <class T>
std::function<void(T&, const nlohmann::json&, engine::data::LoadContext&)> ObjectList(
    std::vector<engine::GameObjectHandle> T::*member, std::string field) {
  return [member, field](T& c, const nlohmann::json& j, engine::data::LoadContext& ctx) {
    if (!j.is_array()) {
      ctx.Error("\"" + field + "\" must be a list of {\"ref\": path} entries");
      return;
    }
    engine::ComponentHandle<T> handle(&c);
    ctx.Defer([handle, j, member, field](engine::data::LoadContext& later) {
      T* t = handle.Get();
      if (!t) return;
      (t->*member).clear();
      for (const auto& e : j) {
        const bool named = e.is_object() && e.contains("ref") && e["ref"].is_string();
        engine::GameObject* o = named ? later.Resolve(e["ref"].get<std::string>(), &t->gameObject()) : nullptr;
        if (!o) {
          later.Error("\"" + field + "\": no object at " + e.dump());
          continue;
        }
        (t->*member).push_back(o->handle());
      }
    });
  };
}

}  // namespace ferrox::combat
