/*
 * Keeps a Bullet world and the scene's objects in step. Changed objects wait in a dirty list until
 * Flush passes them to Refresh, which turns their colliders and rigid bodies into BodyRecords held
 * in reusable slots. FixedStep flushes, copies transforms and settings into Bullet, steps it,
 * writes the moved bodies back, and sends messages worked out by comparing this step's contact
 * pairs with the last step's. Each record's lastPose joins the two directions: a transform that
 * differs from it was moved by something other than the simulation.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/physics/world_impl.h"
#include "engine/scene/scene.h"

namespace engine {

namespace {

constexpr float kTouching = 0.01f;  // contact distance that still counts as touching

float MaxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// The squared length limit means positions within 1e-5 count as equal. The quaternions q and -q
// are the same rotation, so the dot product is compared by its absolute value.
bool SamePose(const btTransform& a, const btTransform& b) {
  return (a.getOrigin() - b.getOrigin()).length2() < 1e-10f &&
         std::fabs(std::fabs(a.getRotation().dot(b.getRotation())) - 1) < 1e-7f;
}

// The shape of one collider, scaled by the object's scale; null when it has none.
std::unique_ptr<btCollisionShape> MakeShape(const Collider& c, Vec3 scale, BodyRecord& rec) {
  // Primitive sizes must not be negative, so a mirrored scale counts by its magnitude.
  const Vec3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  switch (c.shape()) {
    case Collider::Shape::Box: {
      // Bullet takes half extents: size 2 at scale 3 gives 3. The floor keeps a flat box from
      // having no thickness.
      const Vec3 half = static_cast<const BoxCollider&>(c).size * s * 0.5f;
      return std::make_unique<btBoxShape>(ToBt(glm::max(half, Vec3(1e-4f))));
    }
    case Collider::Shape::Sphere:
      // A sphere can't stretch, so the largest axis decides: radius 0.5 at scale (1, 2, 1) becomes
      // 1.
      return std::make_unique<btSphereShape>(std::max(1e-4f, static_cast<const SphereCollider&>(c).radius * MaxAbs(s)));
    case Collider::Shape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      const float r = std::max(1e-4f, cap.radius * MaxAbs(s));
      // Bullet's capsule height leaves out the two round caps. Height 2 with radius 0.5 passes 1;
      // a height below the diameter passes 0, which makes a sphere.
      const float h = std::max(0.0f, cap.height * MaxAbs(s) - 2 * r);
      if (cap.direction == 0) return std::make_unique<btCapsuleShapeX>(r, h);
      if (cap.direction == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
      return std::make_unique<btCapsuleShape>(r, h);
    }
    case Collider::Shape::Mesh: {
      const auto& m = static_cast<const MeshCollider&>(c);
      const int nv = static_cast<int>(m.vertices.size());
      // An empty list fails this test too, so a mesh has at least one whole triangle beyond this
      // point.
      if (m.triangles.size() < 3 || m.triangles.size() % 3 != 0) {
        LogWarning("MeshCollider on \"" + c.gameObject().Path() +
                   "\": triangles must hold three vertex indices per triangle; it takes no part in physics");
        return nullptr;
      }
      for (int i : m.triangles)
        if (i < 0 || i >= nv) {
          LogWarning("MeshCollider on \"" + c.gameObject().Path() + "\": vertex index " + std::to_string(i) +
                     " is out of range; it takes no part in physics");
          return nullptr;
        }
      rec.meshVertices.clear();
      // Uses the signed scale, so a mirrored object gets a mirrored mesh. Bullet's array only
      // points at vertices and indices, so the record holds copies that live as long as the shape.
      for (const Vec3& v : m.vertices) rec.meshVertices.push_back(ToBt(v * scale));
      rec.meshIndices = m.triangles;
      rec.meshArray = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(rec.meshIndices.size() / 3), rec.meshIndices.data(), 3 * static_cast<int>(sizeof(int)), nv,
          &rec.meshVertices[0][0], static_cast<int>(sizeof(btVector3)));
      return std::make_unique<btBvhTriangleMeshShape>(rec.meshArray.get(), true);
    }
    // The object's scale is left out here: a controller's radius and height are used as given. The
    // sizes used are noted in the record.
    case Collider::Shape::Controller: {
      const auto& cc = static_cast<const CharacterController&>(c);
      rec.ccRadius = std::max(1e-3f, cc.radius);
      rec.ccHeight = cc.height;
      return std::make_unique<btCapsuleShape>(rec.ccRadius, std::max(0.0f, cc.height - 2 * rec.ccRadius));
    }
  }
  return nullptr;
}

}  // namespace

// --- Impl ------------------------------------------------------------------

PhysicsWorld::Impl::Impl(Engine& e) : engine(&e) {
  // Every layer collides with every other until IgnoreLayerCollision clears bits.
  matrix.fill(layers::kAll);
  world.setGravity(btVector3(0, -9.81f, 0));
  world.getPairCache()->setOverlapFilterCallback(&filter);
}

// Bullet holds plain pointers to objects the records own, so they leave the world before the
// records are destroyed.
PhysicsWorld::Impl::~Impl() {
  for (auto& r : records)
    if (r.live) {
      if (auto* b = r.body())
        world.removeRigidBody(b);
      else
        world.removeCollisionObject(r.object.get());
    }
}

// Gives null for an empty id, an index out of range, a free slot or an old generation. For
// example, id {3, 1} finds nothing once slot 3 holds generation 2.
BodyRecord* PhysicsWorld::Impl::Get(BodyId id) {
  if (!id || id.index >= records.size()) return nullptr;
  BodyRecord& r = records[id.index];
  return r.live && r.generation == id.generation ? &r : nullptr;
}

const BodyRecord* PhysicsWorld::Impl::Get(BodyId id) const { return const_cast<Impl*>(this)->Get(id); }

// Takes over a record whose object and shape are already set, puts it in the last freed slot or a
// new one, and enters it in Bullet's world.
BodyId PhysicsWorld::Impl::Add(BodyRecord rec) {
  std::uint32_t index;
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(records.size());
    records.emplace_back();
  }
  rec.generation = records[index].generation + 1;
  // Generation 0 means "no body", so a counter that wraps around skips it.
  if (rec.generation == 0) rec.generation = 1;
  rec.live = true;
  records[index] = std::move(rec);
  BodyRecord& r = records[index];
  // The slot and generation are stamped on the Bullet object, so its record can be found from the
  // object alone.
  r.object->setUserIndex(static_cast<int>(index));
  r.object->setUserIndex2(static_cast<int>(r.generation));
  if (auto* b = r.body())
    world.addRigidBody(b);
  else
    world.addCollisionObject(r.object.get());
  ++live;
  return {index, r.generation};
}

void PhysicsWorld::Impl::Remove(BodyId id) {
  BodyRecord* r = Get(id);
  // An empty or outdated id is ignored, so callers may remove a body without checking that there
  // is one.
  if (!r) return;
  // Must come before the record is reset, which destroys the object that Bullet still points to.
  if (auto* b = r->body())
    world.removeRigidBody(b);
  else
    world.removeCollisionObject(r->object.get());
  const std::uint32_t gen = r->generation;
  *r = BodyRecord{};
  r->generation = gen;  // the next body in this slot gets a newer one
  free.push_back(id.index);
  --live;
}

// Leaving and re-entering the world gives the object a new broadphase proxy and drops its old
// pairs, while its slot and id stay the same.
void PhysicsWorld::Impl::Readd(BodyRecord& r) {
  if (auto* b = r.body()) {
    world.removeRigidBody(b);
    world.addRigidBody(b);
  } else {
    world.removeCollisionObject(r.object.get());
    world.addCollisionObject(r.object.get());
  }
}

// Bullet asks this for each overlapping pair before it computes contacts, so a changed layer
// matrix also applies to pairs that already overlap. Objects without a record follow Bullet's own
// rule alone.
bool PhysicsWorld::Impl::Dispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  if (!btCollisionDispatcher::needsCollision(a, b)) return false;
  const BodyRecord* ra = world->RecordOf(a);
  const BodyRecord* rb = world->RecordOf(b);
  return !ra || !rb || world->LayersCollide(ra->layer, rb->layer);
}

// Pairs refused here never enter the pair cache. Once this callback is set, Bullet no longer
// applies its group and mask test. Kinematic rigid bodies have kind Dynamic as well, so they pair
// with everything.
bool PhysicsWorld::Impl::KindFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  const BodyRecord* a = world->RecordOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
  const BodyRecord* b = world->RecordOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
  if (!a || !b) return true;
  if (a->kind == BodyKind::Dynamic || b->kind == BodyKind::Dynamic) return true;
  // Neither moves by simulation: only a controller in a trigger matters
  // (controllers find walls, and each other, by their own sweeps).
  return (a->kind == BodyKind::Controller && b->kind == BodyKind::Trigger) ||
         (a->kind == BodyKind::Trigger && b->kind == BodyKind::Controller);
}

// FixedStep sorts and merges its contact lists by this order, so both must use it. Including the
// generation makes a new body in a reused slot count as a different pair.
bool PhysicsWorld::Impl::PairLess(const Pair& x, const Pair& y) {
  auto key = [](const Pair& p) { return std::tuple(p.a.index, p.a.generation, p.b.index, p.b.generation); };
  return key(x) < key(y);
}

Collider* PhysicsWorld::Impl::ColliderOf(const btCollisionObject* o, int childIndex) const {
  const BodyRecord* r = RecordOf(o);
  if (!r || r->colliders.empty()) return nullptr;
  // Compound children and colliders share one order, so the index picks the part that was hit. An
  // index outside the list, such as -1, falls back to the first collider.
  if (childIndex < 0 || childIndex >= static_cast<int>(r->colliders.size())) childIndex = 0;
  return r->colliders[childIndex].Get();
}

void PhysicsWorld::Impl::FillHit(const btCollisionObject* o, int childIndex, const btVector3& point,
                                 const btVector3& normal, float distance, RaycastHit& hit) const {
  const BodyRecord* r = RecordOf(o);
  hit.point = FromBt(point);
  // A zero normal is passed on as it is, since normalizing it would divide by zero.
  hit.normal = FromBt(normal.fuzzyZero() ? normal : normal.normalized());
  hit.distance = distance;
  hit.collider = ColliderOf(o, childIndex);
  hit.rigidbody = r ? r->rigidbody : ComponentHandle<Rigidbody>{};
  hit.object = r ? r->owner : GameObjectHandle{};
}

// --- PhysicsWorld ----------------------------------------------------------

PhysicsWorld& PhysicsWorld::Of(Engine& engine) {
  if (PhysicsWorld* w = Find(engine)) return *w;
  auto w = std::make_unique<PhysicsWorld>(engine);
  // The reference is taken before ownership moves to the engine, which leaves w empty.
  PhysicsWorld& ref = *w;
  if (engine.fixedStepper()) LogWarning("PhysicsWorld: the engine's fixed stepper is replaced by the physics world");
  engine.SetFixedStepper(std::move(w));
  return ref;
}

// Null both when the engine has no stepper and when its stepper is of another type.
PhysicsWorld* PhysicsWorld::Find(Engine& engine) { return dynamic_cast<PhysicsWorld*>(engine.fixedStepper()); }

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>(engine)) {}
// Defaulted here because destroying impl_ needs the complete Impl, which the header only declares.
PhysicsWorld::~PhysicsWorld() = default;

Vec3 PhysicsWorld::gravity() const { return FromBt(impl_->world.getGravity()); }

void PhysicsWorld::SetGravity(Vec3 g) {
  impl_->world.setGravity(ToBt(g));
  // Bullet's own setGravity skips sleeping bodies, so each body is set here and woken; otherwise
  // one at rest would hang where it is. Bodies with gravity off keep their zero gravity.
  for (auto& r : impl_->records)
    if (auto* b = r.live ? r.body() : nullptr) {
      if (r.gravity) b->setGravity(ToBt(g));
      b->activate(true);
    }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a >= layers::kCount || b < 0 || b >= layers::kCount) {
    LogError("IgnoreLayerCollision: layers are 0 to 31; got " + std::to_string(a) + " and " + std::to_string(b));
    return;
  }
  // Both halves of the matrix change together, so the order of the layers doesn't matter: ignoring
  // 3 and 5 clears bit 5 in row 3 and bit 3 in row 5.
  auto set = [&](int x, int y) {
    if (ignore)
      impl_->matrix[x] &= ~layers::Bit(y);
    else
      impl_->matrix[x] |= layers::Bit(y);
  };
  set(a, b);
  set(b, a);
  // Contacts found under the old matrix must not linger in the solver.
  for (auto& r : impl_->records)
    if (r.live && (r.layer == a || r.layer == b) && r.object->getBroadphaseHandle())
      impl_->broadphase.getOverlappingPairCache()->cleanProxyFromPairs(r.object->getBroadphaseHandle(),
                                                                       &impl_->dispatcher);
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const { return !impl_->LayersCollide(a, b); }

std::size_t PhysicsWorld::bodyCount() const {
  // Pending objects get their bodies first, so the count includes them.
  const_cast<PhysicsWorld*>(this)->Flush();
  return impl_->live;
}

// Stores a handle, so an object destroyed before the next Flush is simply passed over. Each object
// is listed once however often it is marked.
void PhysicsWorld::MarkDirty(GameObject& o) {
  auto& d = impl_->dirty;
  if (std::find(d.begin(), d.end(), o.handle()) == d.end()) d.push_back(o.handle());
}

void PhysicsWorld::Flush() {
  auto& d = impl_->dirty;
  while (!d.empty()) {
    std::vector<GameObjectHandle> batch;
    // The list is emptied before the batch runs, so objects marked during a Refresh land in a
    // fresh list and are handled by the next pass.
    batch.swap(d);
    for (GameObjectHandle h : batch)
      if (GameObject* o = h.Get()) Refresh(*o);
  }
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  impl_->Remove(c.body_);
  c.body_ = {};
}

void PhysicsWorld::RemoveRigidbody(Rigidbody& rb) {
  // Speeds are saved before the body goes, so that Refresh can give them to the body it builds
  // next.
  if (BodyRecord* r = impl_->Get(rb.body_)) {
    rb.pending_velocity_ = FromBt(r->body()->getLinearVelocity());
    rb.pending_angular_ = FromBt(r->body()->getAngularVelocity());
  }
  impl_->Remove(rb.body_);
  rb.body_ = {};
}

// Sorts the object's colliders into bodies. A controller gets its own capsule; a mesh, or any
// collider without an active Rigidbody, gets its own static or trigger body; the remaining ones
// are gathered into one dynamic body.
void PhysicsWorld::Refresh(GameObject& o) {
  Impl& w = *impl_;
  Rigidbody* rb = o.GetComponent<Rigidbody>();
  // A Rigidbody that is not in the world counts as absent, so its object's colliders become
  // static.
  if (rb && !rb->in_world_) rb = nullptr;
  std::vector<Collider*> parts;
  for (Collider* c : o.GetComponents<Collider>()) {
    if (c->shape() == Collider::Shape::Controller) {
      if (!c->in_world_)
        RemoveCollider(*c);
      else
        ControllerBody(static_cast<CharacterController&>(*c));
      continue;
    }
    if (!c->in_world_) {
      RemoveCollider(*c);
      continue;
    }
    if (rb && c->shape() != Collider::Shape::Mesh) {
      // The collider gives up its own body, as it now becomes part of the rigid body's shape.
      RemoveCollider(*c);
      parts.push_back(c);
      continue;
    }
    if (rb)
      LogWarning("MeshCollider on \"" + o.Path() + "\": a mesh is static only; it stays static under the Rigidbody");
    // A static body that still exists is kept as built, unlike the rigid body, which is rebuilt on
    // each Refresh.
    if (c->body_ && w.Get(c->body_)) continue;
    BodyRecord rec;
    rec.kind = c->isTrigger ? BodyKind::Trigger : BodyKind::Static;
    rec.shape = MakeShape(*c, o.transform().lossyScale(), rec);
    if (!rec.shape) continue;
    rec.owner = o.handle();
    rec.layer = o.layer();
    rec.colliders = {ComponentHandle<Collider>(c)};
    // The scaled centre is kept apart from the pose, so it turns with the object: centre (0, 1, 0)
    // at scale 2 lies 2 units along the object's own y axis.
    rec.offset = btTransform(btQuaternion::getIdentity(), ToBt(c->center * o.transform().lossyScale()));
    rec.lastPose = PoseOf(o.transform());
    rec.object = std::make_unique<btCollisionObject>();
    rec.object->setCollisionShape(rec.shape.get());
    rec.object->setWorldTransform(rec.lastPose * rec.offset);
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still finds contacts for a trigger but doesn't push anything apart.
    if (c->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    rec.object->setCollisionFlags(flags);
    // Bullet skips a pair when both sides are inactive, so sleeping bodies resting on this one
    // cost no contact work.
    rec.object->setActivationState(ISLAND_SLEEPING);
    c->body_ = w.Add(std::move(rec));
  }
  if (!rb) {
    if (Rigidbody* off = o.GetComponent<Rigidbody>(); off && off->body_) RemoveRigidbody(*off);
    return;
  }
  if (rb->body_) RemoveRigidbody(*rb);  // rebuilt with the current colliders
  // A Rigidbody without usable colliders has no Bullet body, so the simulation doesn't move it.
  if (parts.empty()) return;

  BodyRecord rec;
  rec.kind = BodyKind::Dynamic;
  rec.owner = o.handle();
  rec.layer = o.layer();
  rec.rigidbody = rb;
  const Vec3 scale = o.transform().lossyScale();
  bool trigger = false;
  // Bullet places a shape's origin at the body's origin, so a shifted collider needs a compound to
  // carry its offset. A single centred one is used directly.
  if (parts.size() == 1 && parts[0]->center == Vec3(0)) {
    rec.shape = MakeShape(*parts[0], scale, rec);
    rec.colliders = {ComponentHandle<Collider>(parts[0])};
    trigger = parts[0]->isTrigger;
  } else {
    auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(parts.size()));
    for (Collider* c : parts) {
      auto child = MakeShape(*c, scale, rec);
      if (!child) continue;
      // The compound stores only a pointer to the child, so the record owns it. Shape and collider
      // are added together, and a failed shape skips both, which keeps child indices valid for
      // ColliderOf.
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBt(c->center * scale)), child.get());
      rec.parts.push_back(std::move(child));
      rec.colliders.push_back(ComponentHandle<Collider>(c));
      trigger = trigger || c->isTrigger;
    }
    rec.shape = std::move(compound);
  }
  rec.kinematic = rb->isKinematic;
  rec.gravity = rb->useGravity;
  rec.mass = rb->mass;
  // Mass 0 means immovable to Bullet. That suits a kinematic body; any other gets at least 1e-4 so
  // that it still moves.
  const float mass = rb->isKinematic ? 0.0f : std::max(1e-4f, rb->mass);
  btVector3 inertia(0, 0, 0);
  if (mass > 0) rec.shape->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, rec.shape.get(), inertia);
  // Bullet's damping stays off because FixedStep applies drag itself.
  info.m_linearDamping = 0;
  info.m_angularDamping = 0;
  rec.lastPose = PoseOf(o.transform());
  info.m_startWorldTransform = rec.lastPose;
  auto body = std::make_unique<btRigidBody>(info);
  int flags = body->getCollisionFlags();
  if (rb->isKinematic) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    // A kinematic body is moved through its transform, not by forces, so it must not fall asleep.
    body->setActivationState(DISABLE_DEACTIVATION);
  }
  if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  body->setCollisionFlags(flags);
  // Set before Add, because adding a body gives it the world's gravity unless this flag is
  // present.
  if (!rb->useGravity) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  rec.object = std::move(body);
  BodyRecord* live = nullptr;
  rb->body_ = w.Add(std::move(rec));
  // The record was moved into its slot, so the body is fetched from there and not from rec.
  live = w.Get(rb->body_);
  btRigidBody* b = live->body();
  if (!rb->useGravity) b->setGravity(btVector3(0, 0, 0));
  // Speeds saved by RemoveRigidbody carry over to the new body, so a rebuild doesn't stop a moving
  // object.
  if (!rb->isKinematic) {
    b->setLinearVelocity(ToBt(rb->pending_velocity_));
    b->setAngularVelocity(ToBt(rb->pending_angular_));
  }
}

void PhysicsWorld::FixedStep(float dt) {
  Flush();
  Impl& w = *impl_;
  for (auto& r : w.records) {
    if (!r.live) continue;
    GameObject* o = r.owner.Get();
    if (!o) continue;
    if (o->layer() != r.layer) {
      r.layer = o->layer();
      // Drops contacts found under the old layer, so that they don't affect this step.
      if (r.object->getBroadphaseHandle())
        w.broadphase.getOverlappingPairCache()->cleanProxyFromPairs(r.object->getBroadphaseHandle(), &w.dispatcher);
    }
    if (r.kind == BodyKind::Controller) {
      // Upright whatever the object's rotation; height and centre may have changed.
      CharacterController* cc = r.controller.Get();
      if (!cc) continue;
      BodyRecord* live = ControllerBody(*cc);
      const btTransform at(btQuaternion::getIdentity(), ToBt(o->transform().position()));
      if (!SamePose(at, live->lastPose)) {
        live->lastPose = at;
        live->object->setWorldTransform(at * live->offset);
        w.world.updateSingleAabb(live->object.get());
      }
      continue;
    }
    const btTransform pose = PoseOf(o->transform());
    if (r.kind != BodyKind::Dynamic) {
      if (!SamePose(pose, r.lastPose)) {
        r.lastPose = pose;
        r.object->setWorldTransform(pose * r.offset);
        w.world.updateSingleAabb(r.object.get());
      }
      continue;
    }
    Rigidbody* rb = r.rigidbody.Get();
    btRigidBody* b = r.body();
    if (!rb) continue;
    if (rb->isKinematic != r.kinematic || rb->mass != r.mass) {
      // Mass and kinematic changes rebuild the body at its current pose and speed.
      r.kinematic = rb->isKinematic;
      r.mass = rb->mass;
      const float mass = rb->isKinematic ? 0.0f : std::max(1e-4f, rb->mass);
      btVector3 inertia(0, 0, 0);
      if (mass > 0) r.shape->calculateLocalInertia(mass, inertia);
      // Bullet sorts bodies into static and moving when they are added, so mass and flags change
      // while the body is out of the world.
      w.world.removeRigidBody(b);
      b->setMassProps(mass, inertia);
      int flags = b->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
      if (rb->isKinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
      b->setCollisionFlags(flags);
      b->forceActivationState(rb->isKinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
      w.world.addRigidBody(b);
      if (!r.gravity) b->setGravity(btVector3(0, 0, 0));
    }
    if (rb->useGravity != r.gravity) {
      r.gravity = rb->useGravity;
      // Both parts are needed: the flag stops the world from assigning its gravity again, and the
      // vector replaces the one in force now. Waking the body lets a resting one start to fall.
      b->setFlags(r.gravity ? b->getFlags() & ~BT_DISABLE_WORLD_GRAVITY : b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      b->setGravity(r.gravity ? w.world.getGravity() : btVector3(0, 0, 0));
      b->activate(true);
    }
    if (r.kinematic) {
      b->setWorldTransform(pose);
      r.lastPose = pose;
      continue;
    }
    if (!SamePose(pose, r.lastPose)) {  // moved by hand: teleport, keep the speed
      b->setWorldTransform(pose);
      b->setInterpolationWorldTransform(pose);
      w.world.updateSingleAabb(b);
      b->activate(true);
      r.lastPose = pose;
    }
    if (b->isActive()) {
      // Drag 2 with a step of 0.02 keeps 0.96 of the speed. The clamp stops the body when drag *
      // dt exceeds 1, where the factor would otherwise turn its motion around.
      if (rb->drag > 0) b->setLinearVelocity(b->getLinearVelocity() * std::max(0.0f, 1 - rb->drag * dt));
      if (rb->angularDrag > 0)
        b->setAngularVelocity(b->getAngularVelocity() * std::max(0.0f, 1 - rb->angularDrag * dt));
    }
  }

  // With 0 substeps Bullet advances once by exactly dt and does no time slicing of its own; the
  // engine sets the rate.
  w.world.stepSimulation(dt, 0);

  for (auto& r : w.records) {
    if (!r.live || r.kind != BodyKind::Dynamic || r.kinematic) continue;
    btRigidBody* b = r.body();
    if (!b->isActive()) continue;
    GameObject* o = r.owner.Get();
    if (!o) continue;
    const btTransform& t = b->getWorldTransform();
    o->transform().SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
    // Read back from the transform, not taken from Bullet, so rounding in the conversion isn't
    // mistaken for a move by hand in the next step.
    r.lastPose = PoseOf(o->transform());
  }

  // Contacts: what touches now against what touched after the last step.
  auto& now = w.scratch;
  now.clear();
  const int n = w.dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
    bool touching = false;
    // Bullet also keeps points of shapes that are near but still apart, so a manifold alone proves
    // nothing. A gap of 0.005 counts as touching, 0.02 does not, and overlap has a negative
    // distance and counts.
    for (int j = 0; j < m->getNumContacts() && !touching; ++j)
      touching = m->getContactPoint(j).getDistance() < kTouching;
    if (!touching) continue;
    const BodyRecord* ra = w.RecordOf(m->getBody0());
    const BodyRecord* rb = w.RecordOf(m->getBody1());
    if (!ra || !rb || !w.LayersCollide(ra->layer, rb->layer)) continue;
    Impl::Pair p{Impl::IdOf(m->getBody0()), Impl::IdOf(m->getBody1())};
    // Puts the lower slot first, so that the same two bodies give the same pair in whichever order
    // Bullet reports them.
    if (p.b.index < p.a.index) std::swap(p.a, p.b);
    now.push_back(p);
  }
  std::sort(now.begin(), now.end(), Impl::PairLess);
  // Two bodies can share several manifolds; each pair is kept once, so it gives one event.
  now.erase(std::unique(now.begin(), now.end()), now.end());

  enum class Phase { Enter, Stay, Exit };
  struct Event {
    Impl::Pair pair;
    Phase phase;
  };
  std::vector<Event> events;
  std::size_t i = 0, j = 0;
  const auto& before = w.contacts;
  // Walks both sorted lists side by side. With A, B before and B, C now, it yields Exit for A,
  // Stay for B and Enter for C.
  while (i < before.size() || j < now.size()) {
    if (j == now.size() || (i < before.size() && Impl::PairLess(before[i], now[j]))) {
      events.push_back({before[i++], Phase::Exit});
    } else if (i == before.size() || Impl::PairLess(now[j], before[i])) {
      events.push_back({now[j++], Phase::Enter});
    } else {
      events.push_back({now[j++], Phase::Stay});
      ++i;
    }
  }
  // The events hold copies of their pairs, so the swap doesn't disturb them. It also makes
  // `before` refer to the new list, so that must not be read below.
  std::swap(w.contacts, w.scratch);

  for (const Event& e : events) {
    // Resolved afresh for each event: a handler may remove bodies.
    const BodyRecord* ra = w.Get(e.pair.a);
    const BodyRecord* rb = w.Get(e.pair.b);
    // A pair with a removed body sends nothing, not even an Exit.
    if (!ra || !rb) continue;
    const bool trigger = ra->kind == BodyKind::Trigger || rb->kind == BodyKind::Trigger;
    // Only triggers have a Stay message.
    if (!trigger && e.phase == Phase::Stay) continue;
    Collider* ca = ra->firstCollider();
    Collider* cb = rb->firstCollider();
    if (!ca || !cb) continue;
    const char* message = trigger ? (e.phase == Phase::Enter  ? "OnTriggerEnter"
                                     : e.phase == Phase::Stay ? "OnTriggerStay"
                                                              : "OnTriggerExit")
                                  : (e.phase == Phase::Enter ? "OnCollisionEnter" : "OnCollisionExit");
    ComponentHandle<Collider> ha(ca), hb(cb);
    // Handles are resolved again at each stage, because an earlier handler may have destroyed
    // either collider. Trigger events call the Behaviour methods first; then both kinds of event
    // go out by name through SendMessage.
    auto deliver = [&](ComponentHandle<Collider> self, ComponentHandle<Collider> other) {
      Collider* s = self.Get();
      Collider* o = other.Get();
      if (!s || !o) return;
      GameObject& target = s->gameObject();
      if (!target.activeInHierarchy()) return;
      const GameObjectHandle otherObject = o->gameObject().handle();
      if (trigger) {
        // The receivers are collected before any handler runs, since a handler may add or remove
        // components while the list is being walked.
        std::vector<ComponentHandle<Behaviour>> receivers;
        for (const auto& c : target.components())
          if (Behaviour* b = c->AsBehaviour(); b && b->isActiveAndEnabled()) receivers.emplace_back(b);
        for (auto& h : receivers) {
          Behaviour* b = h.Get();
          Collider* oc = other.Get();
          // Checked again before each call, as an earlier receiver may have disabled or destroyed
          // this one or the other collider.
          if (!b || !oc || !b->isActiveAndEnabled()) continue;
          try {
            if (e.phase == Phase::Enter)
              b->OnTriggerEnter(*oc);
            else if (e.phase == Phase::Stay)
              b->OnTriggerStay(*oc);
            else
              b->OnTriggerExit(*oc);
          } catch (const std::exception& ex) {
            LogError(std::string("Exception in ") + message + " on \"" + target.Path() + "\": " + ex.what());
          }
        }
      }
      if (GameObject* t = self.Get() ? &self.Get()->gameObject() : nullptr)
        t->SendMessage(message, ParamArr{Value(otherObject)}, SendMessageOptions::DontRequireReceiver);
    };
    // Each side hears about the other. If the first side's handlers destroy a collider, the second
    // call returns without sending.
    deliver(ha, hb);
    deliver(hb, ha);
  }
}

}  // namespace engine
