#pragma once
// CharacterController: an upright capsule moved by Move(delta) with
// collide-and-slide; it is blocked by colliders and rigid bodies but never
// pushed by them. Move returns which sides touched. `isGrounded` and
// `velocity` describe the last Move; `velocity` is the displacement achieved
// over the frame time. Height, radius and centre may change at any time.
#include "engine/physics/collider.h"

namespace engine {

class CharacterController : public Cloneable<CharacterController, Collider> {
 public:
  float height = 2;  ///< end to end
  float radius = 0.5f;
  float slopeLimit = 45;  ///< degrees: steeper surfaces are walls
  float stepOffset = 0.3f;
  float skinWidth = 0.08f;

  CharacterController() { center = Vec3{0, 1, 0}; }

  /// Moves by `delta` (world units this frame); returns CollisionFlags bits.
  unsigned Move(Vec3 delta);
  bool isGrounded() const { return (collision_flags_ & kCollidedBelow) != 0; }
  unsigned collisionFlags() const { return collision_flags_; }
  Vec3 velocity() const { return velocity_; }

  Shape shape() const override { return Shape::Controller; }

 private:
  friend class PhysicsWorld;
  unsigned collision_flags_ = kCollidedNone;
  Vec3 velocity_{0};
};

}  // namespace engine
