#pragma once
// PhysicsWorld: the scene's physics, one per engine (the engine has one
// scene), made on first use and stepped at the engine's fixed rate before
// Update. Bullet lives behind the pointer: this header stays cheap.
//
// Each fixed step: moved static shapes and kinematic bodies follow their
// transforms, rigid bodies moved by hand are teleported, the world steps,
// rigid bodies write their transforms, then trigger and collision messages go
// out. Queries see the world as of the last step, plus character controller
// moves, which take effect at once. Main thread only.
#include <memory>
#include <vector>

#include "engine/physics/physics_types.h"
#include "engine/runtime/engine.h"

namespace engine {

class Collider;
class Rigidbody;
class CharacterController;
struct BodyRecord;

class PhysicsWorld final : public FixedStepper {
 public:
  /// The engine's world, made (and handed to the engine) on first use.
  static PhysicsWorld& Of(Engine& engine);
  /// The engine's world, or null when none was made.
  static PhysicsWorld* Find(Engine& engine);

  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld() override;

  void FixedStep(float dt) override;

  Vec3 gravity() const;
  void SetGravity(Vec3 g);
  /// The collision matrix: whether layers a and b pass through each other.
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;
  /// Whether queries report trigger colliders (default true).
  bool queriesHitTriggers = true;

  /// Nearest hit along the ray within maxDistance on the layers of `mask`.
  /// A ray that starts inside a collider does not hit that collider.
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit) const;
  /// Every collider the ray crosses, nearest first.
  std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask) const;
  /// Colliders touching or inside the sphere, each once.
  std::vector<Collider*> OverlapSphere(Vec3 center, float radius, LayerMask mask) const;
  /// Nearest hit of a sphere swept from origin along direction.
  bool SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit) const;

  std::size_t bodyCount() const;
  /// Builds the bodies of colliders and rigid bodies enabled since the last
  /// call. Runs by itself before each step, query and controller move, so
  /// fields set right after AddComponent are in place.
  void Flush();

  class Impl;
  /// The Bullet side; for the physics layer's own sources (world_impl.h).
  Impl& impl() const { return *impl_; }

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class CharacterController;
  // Re-evaluates which bodies the object's colliders and rigid body form.
  void Refresh(GameObject& object);
  void MarkDirty(GameObject& object);
  void RemoveCollider(Collider& c);
  void RemoveRigidbody(Rigidbody& rb);
  unsigned MoveController(CharacterController& cc, Vec3 delta);
  // The controller's capsule body, made or resized to its current fields.
  BodyRecord* ControllerBody(CharacterController& cc);

  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
