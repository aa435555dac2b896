#pragma once
// The side pools of a match scene: GermanRoleManager and AmmeriaRoleManager,
// each on the pool root whose children are ready-made, inactive role objects.
// Remote spawns of roles take the next free object of their side; removal
// gives it back, renamed, to the end of the free list. Pools never grow.
// Main thread only.

#include <string>
#include <vector>

#include "client/core/behaviour_singleton.h"
#include "engine/scene/game_object.h"

namespace engine {
class Scene;
}

namespace ferrox::session {

template <class Self>
class RolePool : public BehaviourSingleton<Self> {
 public:
  /// The manager's own object, parent of the free objects (same name on both sides).
  engine::GameObjectHandle germanPoolRoot;
  /// Free objects, in order; the first is handed out next.
  std::vector<engine::GameObjectHandle> roleListPool;
  /// Objects handed out and not yet returned.
  std::vector<engine::GameObjectHandle> activeListPool;

  /// The next free object, moved to the active list and deactivated; null when none is free.
  engine::GameObject* TryGetOneRole();
  /// Takes back an object handed out by this pool; false for any other.
  bool TryDeleteOneRole(engine::GameObject* object);

  /// The live manager of this side in `scene` (tests run several engines in
  /// one process, where instance() names only the last one created).
  static Self* For(const engine::Scene& scene);

  void Awake() override;
  void OnDestroy() override;

 private:
  static inline std::vector<engine::ComponentHandle<Self>> s_live;
};

class GermanRoleManager : public RolePool<GermanRoleManager> {
 public:
  static constexpr const char* kReturnedName = "0000_remote";
  std::string TypeName() const override { return "GermanRoleManager"; }
};

class AmmeriaRoleManager : public RolePool<AmmeriaRoleManager> {
 public:
  static constexpr const char* kReturnedName = "0001_remote";
  std::string TypeName() const override { return "AmmeriaRoleManager"; }
};

extern template class RolePool<GermanRoleManager>;
extern template class RolePool<AmmeriaRoleManager>;

}  // namespace ferrox::session
