/*
 * Moves role objects between a free list and an active list, and keeps one static registry per
 * side so that For can find the manager of a given scene. Awake fills the free list from the
 * root's children; TryGetOneRole takes from its front and TryDeleteOneRole appends to its end, so
 * the object returned longest ago is reused first.
 */
#include "client/session/role_managers.h"

#include <algorithm>

#include "engine/scene/scene.h"

namespace ferrox::session {
namespace {

bool Holds(const std::vector<engine::GameObjectHandle>& list, const engine::GameObject* o) {
  return std::any_of(list.begin(), list.end(), [o](const engine::GameObjectHandle& h) { return h.Get() == o; });
}

}  // namespace

template <class Self>
void RolePool<Self>::Awake() {
  BehaviourSingleton<Self>::Awake();
  engine::GameObject& root = this->gameObject();
  germanPoolRoot = root.handle();
  for (engine::GameObject* child : root.children()) roleListPool.push_back(child->handle());
  s_live.emplace_back(static_cast<Self*>(this));
}

template <class Self>
void RolePool<Self>::OnDestroy() {
  const Self* self = static_cast<Self*>(this);
  // Handles that no longer resolve are dropped along with this one, so the registry does not pile
  // up dead entries.
  std::erase_if(s_live, [self](const engine::ComponentHandle<Self>& h) { return !h.Get() || h.Get() == self; });
}

template <class Self>
Self* RolePool<Self>::For(const engine::Scene& scene) {
  // Searched from the back, so the manager that woke last wins if a scene holds several.
  for (auto it = s_live.rbegin(); it != s_live.rend(); ++it)
    if (Self* m = it->Get(); m && &m->scene() == &scene) return m;
  return nullptr;
}

template <class Self>
engine::GameObject* RolePool<Self>::TryGetOneRole() {
  while (!roleListPool.empty()) {
    engine::GameObjectHandle h = roleListPool.front();
    roleListPool.erase(roleListPool.begin());
    engine::GameObject* o = h.Get();
    if (!o || o->destroyQueued()) continue;  // destroyed by scene code meanwhile: not a free object any more
    activeListPool.push_back(h);
    o->SetActive(false);
    return o;
  }
  return nullptr;
}

template <class Self>
bool RolePool<Self>::TryDeleteOneRole(engine::GameObject* object) {
  // The active-list test also makes a second return of the same object fail, since the first one
  // took it off that list.
  if (!object || !Holds(activeListPool, object) || Holds(roleListPool, object)) return false;
  object->SetName(Self::kReturnedName);
  object->SetActive(false);
  object->SetParent(germanPoolRoot.Get(), true);
  std::erase_if(activeListPool, [object](const engine::GameObjectHandle& h) { return h.Get() == object; });
  roleListPool.push_back(object->handle());
  return true;
}

template class RolePool<GermanRoleManager>;
template class RolePool<AmmeriaRoleManager>;

}  // namespace ferrox::session
