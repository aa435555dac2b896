/*
 * Resolves a component's surroundings through its owner, which must be set first, and supplies
 * type names and clone remapping.
 */
#include "engine/scene/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
Scene& Component::scene() const { return owner_->scene(); }
Engine& Component::engine() const { return owner_->scene().engine(); }

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : mangled;
  // The demangler allocates its result with malloc, so it is released with free, which also
  // accepts null.
  std::free(d);
  return out;
}

GameObject* CloneMap::Map(GameObject* o) const {
  auto it = objects.find(o);
  // Null is not in the map either, so it comes back as null.
  return it == objects.end() ? o : it->second;
}

GameObjectHandle CloneMap::Map(GameObjectHandle h) const { return GameObjectHandle(Map(h.Get())); }

}  // namespace engine
