#pragma once
// Colliders: the shapes an object takes part in physics with. A collider on
// an object with a Rigidbody becomes part of that body; otherwise it is a
// static shape, or a trigger volume when `isTrigger` is set. Shape fields are
// read when the collider enters the world, at the first step, query or
// controller move after it was enabled; call Refresh() after changing them
// on a collider already in the world.
//
// Triggers and collisions reach the behaviours of both objects involved:
// triggers through OnTriggerEnter/Stay/Exit(Collider&) and, like collisions,
// as messages "OnTriggerEnter", "OnTriggerStay", "OnTriggerExit",
// "OnCollisionEnter", "OnCollisionExit" with the other object's handle as the
// one argument (no receiver required). They are found after each fixed step.
#include <cstdint>
#include <vector>

#include "engine/physics/physics_types.h"
#include "engine/scene/behaviour.h"

namespace engine {

class PhysicsWorld;

class Collider : public Behaviour {
 public:
  bool isTrigger = false;
  Vec3 center{0};  ///< in the object's local axes

  /// The rigid body this collider is part of, or null.
  Rigidbody* attachedRigidbody() const;
  /// Re-reads the shape fields of a live collider.
  void Refresh();
  BodyId bodyId() const;

  void OnEnable() override;
  void OnDisable() override;

  enum class Shape { Box, Sphere, Capsule, Mesh, Controller };
  virtual Shape shape() const = 0;
  std::string TypeName() const override;

 protected:
  Collider() = default;
  Collider(const Collider& o) : Behaviour(o), isTrigger(o.isTrigger), center(o.center) {}

 private:
  friend class PhysicsWorld;
  BodyId body_;            // own static or trigger body (none while part of a rigid body)
  bool in_world_ = false;  // between OnEnable and OnDisable
};

class BoxCollider : public Cloneable<BoxCollider, Collider> {
 public:
  Vec3 size{1};
  Shape shape() const override { return Shape::Box; }
};

class SphereCollider : public Cloneable<SphereCollider, Collider> {
 public:
  float radius = 0.5f;
  Shape shape() const override { return Shape::Sphere; }
};

class CapsuleCollider : public Cloneable<CapsuleCollider, Collider> {
 public:
  float radius = 0.5f;
  float height = 2;   ///< end to end, hemispheres included
  int direction = 1;  ///< axis: 0 x, 1 y, 2 z
  Shape shape() const override { return Shape::Capsule; }
};

/// A static triangle mesh (never part of a rigid body).
class MeshCollider : public Cloneable<MeshCollider, Collider> {
 public:
  std::vector<Vec3> vertices;
  std::vector<int> triangles;  ///< three vertex indices per triangle
  Shape shape() const override { return Shape::Mesh; }
};

}  // namespace engine
