#pragma once
// LocalDeathWatch: notices when the player's own role dies, and who killed
// it: the player whose hit was applied last, when that hit came within
// `kCreditSeconds`; else no one (a fall, an own grenade, a barrel). Polled
// once per frame; a role removed while alive (leaving) is no death.

#include <optional>
#include <string>

#include "engine/core/handle.h"

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace ferrox::match {

struct LocalDeath {
  int killerActor = 0;  ///< 0: by no other player
  std::string weapon;   ///< what the killer's copy last fired ("" unknown)
};

class LocalDeathWatch {
 public:
  static constexpr double kCreditSeconds = 5;

  /// The death of the own role since the last call, if any.
  std::optional<LocalDeath> Poll(engine::Scene& scene, double now);

 private:
  static bool Dead(engine::GameObject& role);

  engine::GameObjectHandle m_role;
  bool m_dead = false;
};

}  // namespace ferrox::match
