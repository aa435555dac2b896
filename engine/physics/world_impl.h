#pragma once
// Private to engine/physics: the Bullet side of PhysicsWorld. Only the
// physics sources include this (Bullet's headers are large).
#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/game_object.h"

namespace engine {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
inline btTransform PoseOf(const Transform& t) { return btTransform(ToBt(t.rotation()), ToBt(t.position())); }

enum class BodyKind : std::uint8_t { Static, Trigger, Dynamic, Controller };

struct BodyRecord {
  std::uint32_t generation = 0;
  bool live = false;
  BodyKind kind = BodyKind::Static;
  std::unique_ptr<btCollisionObject> object;  // a btRigidBody for Dynamic
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> parts;  // children of a compound shape
  std::vector<btVector3> meshVertices;
  std::vector<int> meshIndices;
  std::unique_ptr<btTriangleIndexVertexArray> meshArray;
  std::vector<ComponentHandle<Collider>> colliders;  // compound child i is colliders[i]
  ComponentHandle<Rigidbody> rigidbody;
  ComponentHandle<CharacterController> controller;
  GameObjectHandle owner;
  int layer = 0;
  btTransform offset = btTransform::getIdentity();    // shape pose in the object's frame
  btTransform lastPose = btTransform::getIdentity();  // object pose last pushed or pulled
  float ccHeight = 0, ccRadius = 0;                   // shape the controller capsule was built with
  bool kinematic = false, gravity = true;
  float mass = 0;

  btRigidBody* body() const { return kind == BodyKind::Dynamic ? static_cast<btRigidBody*>(object.get()) : nullptr; }
  Collider* firstCollider() const { return colliders.empty() ? nullptr : colliders.front().Get(); }
};

class PhysicsWorld::Impl {
 public:
  explicit Impl(Engine& e);
  ~Impl();

  BodyRecord* Get(BodyId id);
  const BodyRecord* Get(BodyId id) const;
  static BodyId IdOf(const btCollisionObject* o) {
    return {static_cast<std::uint32_t>(o->getUserIndex()), static_cast<std::uint32_t>(o->getUserIndex2())};
  }
  const BodyRecord* RecordOf(const btCollisionObject* o) const { return Get(IdOf(o)); }
  /// Takes a filled record (object and shape made), adds it to the world.
  BodyId Add(BodyRecord rec);
  void Remove(BodyId id);
  /// Removes and re-adds so the broadphase pairs are found again.
  void Readd(BodyRecord& rec);

  bool LayersCollide(int a, int b) const {
    if (a < 0 || a >= layers::kCount || b < 0 || b >= layers::kCount) return true;
    return (matrix[a] >> b) & 1u;
  }
  /// The collider a hit on `o` names (child of a compound from `childIndex`).
  Collider* ColliderOf(const btCollisionObject* o, int childIndex) const;
  void FillHit(const btCollisionObject* o, int childIndex, const btVector3& point, const btVector3& normal,
               float distance, RaycastHit& hit) const;

  Engine* engine;
  class Dispatcher : public btCollisionDispatcher {
   public:
    Dispatcher(btCollisionConfiguration* c, Impl* w) : btCollisionDispatcher(c), world(w) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    Impl* world;
  };
  struct KindFilter : btOverlapFilterCallback {
    explicit KindFilter(Impl* w) : world(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    Impl* world;
  };

  btDefaultCollisionConfiguration config;
  Dispatcher dispatcher{&config, this};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  KindFilter filter{this};
  std::array<LayerMask, layers::kCount> matrix;  // bit b of matrix[a]: layers a and b collide

  std::vector<BodyRecord> records;
  std::vector<std::uint32_t> free;
  std::size_t live = 0;

  struct Pair {
    BodyId a, b;
    bool operator==(const Pair&) const = default;
  };
  static bool PairLess(const Pair& x, const Pair& y);
  std::vector<Pair> contacts, scratch;  // sorted, touching at the last step
  std::vector<GameObjectHandle> dirty;  // objects whose bodies are to be (re)built
};

}  // namespace engine
