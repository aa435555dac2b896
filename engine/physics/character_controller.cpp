/*
 * Hands a controller's move to its engine's PhysicsWorld, unless the delta is not finite or the
 * controller is inactive.
 */
#include "engine/physics/character_controller.h"

#include <cmath>

#include "engine/physics/physics_world.h"

namespace engine {

unsigned CharacterController::Move(Vec3 delta) {
  // One NaN or infinite component spoils the sum, so a single test covers all three.
  if (!std::isfinite(delta.x + delta.y + delta.z)) return collision_flags_;
  if (!isActiveAndEnabled()) return collision_flags_;
  return PhysicsWorld::Of(engine()).MoveController(*this, delta);
}

}  // namespace engine
