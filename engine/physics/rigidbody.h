#pragma once
// Rigidbody: makes the colliders on its own object one moving body. Fields
// are read at every fixed step, so changing them takes effect at the next
// one. Forces added between fixed steps act on the next fixed step only;
// impulses and velocity changes act at once.
#include "engine/physics/physics_types.h"
#include "engine/scene/behaviour.h"

class btRigidBody;

namespace engine {

class PhysicsWorld;

class Rigidbody : public Cloneable<Rigidbody, Behaviour> {
 public:
  float mass = 1;
  float drag = 0;  ///< per second: v *= max(0, 1 - drag * dt) each fixed step
  float angularDrag = 0.05f;
  bool useGravity = true;
  bool isKinematic = false;  ///< follows its transform, pushes others, is not pushed

  Rigidbody() = default;
  Rigidbody(const Rigidbody& o);

  Vec3 velocity() const;
  void SetVelocity(Vec3 v);
  Vec3 angularVelocity() const;  ///< radians per second
  void SetAngularVelocity(Vec3 w);
  /// World position of the centre of mass (the object's origin).
  Vec3 position() const;

  void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(Vec3 force, ForceMode mode = ForceMode::Force);
  void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
  /// Push away from `center`: power × (1 − d ÷ radius) where d is the distance
  /// from `center` to the body (nothing at d ≥ radius; radius ≤ 0: no
  /// fall-off), along the direction from a point `upwardsModifier` below
  /// `center` to the body, so a positive modifier adds an upward part.
  void AddExplosionForce(float power, Vec3 center, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);

  BodyId bodyId() const;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  btRigidBody* Body() const;  // after building pending bodies; null when there is none
  BodyId body_;
  bool in_world_ = false;
  // Set before the body exists (scene data, AddComponent then SetVelocity).
  Vec3 pending_velocity_{0};
  Vec3 pending_angular_{0};
};

}  // namespace engine
