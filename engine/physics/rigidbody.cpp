/*
 * Drives the Bullet body behind a component that itself holds only an id. Reads and writes of
 * motion go through Body(), which builds pending bodies before looking the id up, so even a getter
 * can trigger building. While there is no body, velocities wait in the pending fields, but forces
 * and torques are dropped. Enabling and disabling mark the object dirty so that the world rebuilds
 * its bodies later.
 */
#include "engine/physics/rigidbody.h"

#include <cmath>

#include "engine/physics/world_impl.h"

namespace engine {

btRigidBody* Rigidbody::Body() const {
  PhysicsWorld* w = attached() ? PhysicsWorld::Find(engine()) : nullptr;
  if (!w) return nullptr;
  // Flush comes before the lookup so that a body still waiting to be built is found. The result is
  // also null when the record's kind is not Dynamic.
  w->Flush();
  BodyRecord* r = w->impl().Get(body_);
  return r ? r->body() : nullptr;
}

// The copy starts with no body of its own: body_ and in_world_ keep their defaults. Reading speeds
// through the accessors takes the source's live motion, not its possibly outdated pending values.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Cloneable(o),
      mass(o.mass),
      drag(o.drag),
      angularDrag(o.angularDrag),
      useGravity(o.useGravity),
      isKinematic(o.isKinematic),
      pending_velocity_(o.velocity()),
      pending_angular_(o.angularVelocity()) {}

BodyId Rigidbody::bodyId() const {
  if (PhysicsWorld* w = PhysicsWorld::Find(engine())) w->Flush();
  return body_;
}

void Rigidbody::OnEnable() {
  in_world_ = true;
  PhysicsWorld::Of(engine()).MarkDirty(gameObject());
}

void Rigidbody::OnDisable() {
  in_world_ = false;
  if (PhysicsWorld* w = PhysicsWorld::Find(engine())) {
    w->RemoveRigidbody(*this);
    w->MarkDirty(gameObject());
  }
}

Vec3 Rigidbody::velocity() const {
  btRigidBody* b = Body();
  return b ? FromBt(b->getLinearVelocity()) : pending_velocity_;
}

void Rigidbody::SetVelocity(Vec3 v) {
  if (btRigidBody* b = Body()) {
    b->setLinearVelocity(ToBt(v));
    // Bullet does not move a sleeping body, so a new velocity would have no effect without waking
    // it.
    b->activate(true);
  } else {
    pending_velocity_ = v;
  }
}

Vec3 Rigidbody::angularVelocity() const {
  btRigidBody* b = Body();
  return b ? FromBt(b->getAngularVelocity()) : pending_angular_;
}

void Rigidbody::SetAngularVelocity(Vec3 w) {
  if (btRigidBody* b = Body()) {
    b->setAngularVelocity(ToBt(w));
    b->activate(true);
  } else {
    pending_angular_ = w;
  }
}

Vec3 Rigidbody::position() const {
  btRigidBody* b = Body();
  return b ? FromBt(b->getCenterOfMassPosition()) : transform().position();
}

void Rigidbody::AddForce(Vec3 f, ForceMode mode) {
  btRigidBody* b = Body();
  // One NaN or infinite component makes the sum non-finite, so a single test covers all three.
  if (!b || isKinematic || !std::isfinite(f.x + f.y + f.z)) return;
  const btVector3 v = ToBt(f);
  // Turns the inverse mass back into a mass, with 0 for an immovable body. At inverse mass 0.5, m
  // is 2, and an acceleration of 3 is applied as a force of 6.
  const btScalar m = b->getInvMass() > 0 ? 1 / b->getInvMass() : 0;
  switch (mode) {
    case ForceMode::Force:
      b->applyCentralForce(v);
      break;
    case ForceMode::Acceleration:
      b->applyCentralForce(v * m);
      break;
    case ForceMode::Impulse:
      b->applyCentralImpulse(v);
      break;
    case ForceMode::VelocityChange:
      b->setLinearVelocity(b->getLinearVelocity() + v);
      break;
  }
  b->activate(true);
}

void Rigidbody::AddRelativeForce(Vec3 f, ForceMode mode) { AddForce(transform().TransformDirection(f), mode); }

void Rigidbody::AddTorque(Vec3 t, ForceMode mode) {
  btRigidBody* b = Body();
  if (!b || isKinematic || !std::isfinite(t.x + t.y + t.z)) return;
  const btVector3 v = ToBt(t);
  // Acceleration and velocity change ignore the inertia: scale by it first.
  const btMatrix3x3& invI = b->getInvInertiaTensorWorld();
  const bool invertible = invI.determinant() != 0;
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(v);
      break;
    case ForceMode::Acceleration:
      // A singular tensor has no inverse, so an angular acceleration is then skipped.
      if (invertible) b->applyTorque(invI.inverse() * v);
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(v);
      break;
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + v);
      break;
  }
  b->activate(true);
}

void Rigidbody::AddRelativeTorque(Vec3 t, ForceMode mode) { AddTorque(transform().TransformDirection(t), mode); }

void Rigidbody::AddExplosionForce(float power, Vec3 center, float radius, float upwardsModifier, ForceMode mode) {
  const Vec3 at = position();
  const float d = glm::length(at - center);
  float scale = 1;
  if (radius > 0) {
    if (d >= radius) return;
    scale = 1 - d / radius;
  }
  // Only the direction uses the lowered point; the fall-off above uses the real centre. With the
  // centre at the origin, the body at (4, 0, 0), radius 10, power 100 and modifier 3, scale is
  // 0.6, from is (4, 3, 0) and the force is (48, 36, 0).
  const Vec3 from = at - (center - Vec3(0, upwardsModifier, 0));
  const float len = glm::length(from);
  const Vec3 dir = len > 1e-6f ? from / len : math::Up;
  AddForce(dir * (power * scale), mode);
}

}  // namespace engine
