// The character controller's collide-and-slide: up by the step offset (and
// any upward part of the move), across with sliding along walls, then down
// by what was stepped up plus any downward part. Sweeps keep `skinWidth`
// from what they hit; surfaces steeper than `slopeLimit` count as sides.
#include <algorithm>
#include <cmath>

#include "engine/physics/world_impl.h"
#include "engine/runtime/time.h"

namespace engine {

namespace {

constexpr int kSlideIterations = 4;
constexpr float kMinMove = 1e-5f;

// Nearest solid obstacle of a capsule sweep, seen from one controller.
struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  SweepCallback(const PhysicsWorld::Impl& w, const btCollisionObject* self, int layer, btVector3 dir)
      : world(w), self(self), layer(layer), dir(dir) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse()) return false;
    const BodyRecord* r = world.RecordOf(o);
    return r && world.LayersCollide(layer, r->layer);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& res, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? res.m_hitNormalLocal
                                     : res.m_hitCollisionObject->getWorldTransform().getBasis() * res.m_hitNormalLocal;
    if (n.dot(dir) >= -1e-4f) return m_closestHitFraction;  // moving away or along it
    if (res.m_hitFraction < m_closestHitFraction) {
      m_closestHitFraction = res.m_hitFraction;
      normal = n.normalized();
      point = res.m_hitPointLocal;
      hitObject = res.m_hitCollisionObject;
    }
    return m_closestHitFraction;
  }
  const PhysicsWorld::Impl& world;
  const btCollisionObject* self;
  int layer;
  btVector3 dir;
  btVector3 normal{0, 1, 0};
  btVector3 point{0, 0, 0};
  const btCollisionObject* hitObject = nullptr;
};

// Whether a contact with a steep normal is the rim of a walkable top (a
// capsule meets a step's edge at an angle): the surface just behind the rim.
bool WalkableRim(const btCollisionObject* o, const btVector3& point, const btVector3& n, float cosSlope) {
  btVector3 in(-n.x(), 0, -n.z());
  if (in.length2() < 1e-8f) return false;
  in.normalize();
  const btVector3 from = point + in * 0.02f + btVector3(0, 0.1f, 0);
  const btVector3 to = from - btVector3(0, 0.2f, 0);
  btCollisionWorld::ClosestRayResultCallback ray(from, to);
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), const_cast<btCollisionObject*>(o),
                                  o->getCollisionShape(), o->getWorldTransform(), ray);
  return ray.hasHit() && ray.m_hitNormalWorld.normalized().y() > cosSlope;
}

// Pushes out of overlaps with solid shapes (after a resize or a teleport).
struct PenetrationCallback : btCollisionWorld::ContactResultCallback {
  PenetrationCallback(const PhysicsWorld::Impl& w, const btCollisionObject* self, int layer)
      : world(w), self(self), layer(layer) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse()) return false;
    const BodyRecord* r = world.RecordOf(o);
    return r && world.LayersCollide(layer, r->layer);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float d = cp.getDistance();
    if (d >= -1e-4f) return 0;
    const float sign = a->getCollisionObject() == self ? 1.0f : -1.0f;
    const btVector3 push = cp.m_normalWorldOnB * (sign * -d);
    if (push.length2() > deepest.length2()) deepest = push;
    return 0;
  }
  const PhysicsWorld::Impl& world;
  const btCollisionObject* self;
  int layer;
  btVector3 deepest{0, 0, 0};
};

// The normal of the face at a contact: a capsule meeting an edge gets a
// contact normal between the two faces, which this tells apart from a slope.
btVector3 FaceNormal(const btCollisionObject* o, const btVector3& point, const btVector3& n) {
  const btVector3 from = point + n * 0.05f, to = point - n * 0.05f;
  btCollisionWorld::ClosestRayResultCallback ray(from, to);
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), const_cast<btCollisionObject*>(o),
                                  o->getCollisionShape(), o->getWorldTransform(), ray);
  return ray.hasHit() ? ray.m_hitNormalWorld.normalized() : n;
}

}  // namespace

BodyRecord* PhysicsWorld::ControllerBody(CharacterController& cc) {
  Impl& w = *impl_;
  BodyRecord* r = w.Get(cc.body_);
  const float radius = std::max(1e-3f, cc.radius);
  if (r && (r->ccHeight != cc.height || r->ccRadius != radius)) {
    r->ccRadius = radius;
    r->ccHeight = cc.height;
    auto shape = std::make_unique<btCapsuleShape>(radius, std::max(0.0f, cc.height - 2 * radius));
    r->object->setCollisionShape(shape.get());
    r->shape = std::move(shape);
    w.Readd(*r);  // new bounds, pairs found again
  }
  if (r) {
    r->offset.setOrigin(ToBt(cc.center));
    return r;
  }
  GameObject& o = cc.gameObject();
  BodyRecord rec;
  rec.kind = BodyKind::Controller;
  rec.owner = o.handle();
  rec.layer = o.layer();
  rec.controller = &cc;
  rec.colliders = {ComponentHandle<Collider>(&cc)};
  rec.ccRadius = radius;
  rec.ccHeight = cc.height;
  rec.shape = std::make_unique<btCapsuleShape>(radius, std::max(0.0f, cc.height - 2 * radius));
  rec.offset = btTransform(btQuaternion::getIdentity(), ToBt(cc.center));
  rec.lastPose = btTransform(btQuaternion::getIdentity(), ToBt(o.transform().position()));
  rec.object = std::make_unique<btCollisionObject>();
  rec.object->setCollisionShape(rec.shape.get());
  rec.object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
  rec.object->setActivationState(DISABLE_DEACTIVATION);
  rec.object->setWorldTransform(rec.lastPose * rec.offset);
  cc.body_ = w.Add(std::move(rec));
  return w.Get(cc.body_);
}

unsigned PhysicsWorld::MoveController(CharacterController& cc, Vec3 delta) {
  Flush();
  Impl& w = *impl_;
  BodyRecord* r = ControllerBody(cc);
  if (!r) return cc.collision_flags_;
  GameObject& o = cc.gameObject();
  btCollisionObject* obj = r->object.get();
  const auto* capsule = static_cast<const btConvexShape*>(r->shape.get());
  const btVector3 offset = ToBt(cc.center);
  const float skin = std::max(0.0f, cc.skinWidth);
  const float cosSlope = std::cos(glm::radians(std::clamp(cc.slopeLimit, 0.0f, 90.0f)));
  const int layer = o.layer();
  r->layer = layer;

  const btVector3 start = ToBt(o.transform().position());
  btVector3 pos = start;  // the object's origin; the capsule sits at pos + offset
  auto place = [&](const btVector3& p) {
    obj->setWorldTransform(btTransform(btQuaternion::getIdentity(), p + offset));
  };
  place(pos);

  for (int i = 0; i < 4; ++i) {  // out of overlaps first
    PenetrationCallback pen(w, obj, layer);
    w.world.contactTest(obj, pen);
    if (pen.deepest.length2() < 1e-8f) break;
    pos += pen.deepest * 1.01f;
    place(pos);
  }

  const float feet = pos.y() + offset.y() - std::max(cc.height, 2 * r->ccRadius) / 2;
  unsigned flags = kCollidedNone;
  // One sweep of the capsule by `move`; returns the distance travelled and the hit normal.
  btVector3 hitPoint(0, 0, 0);
  const btCollisionObject* hitObject = nullptr;
  auto sweep = [&](btVector3 move, btVector3& normal) -> std::pair<float, bool> {
    const float len = move.length();
    if (len < kMinMove) return {0.0f, false};
    const btVector3 dir = move / len;
    // Swept a skin further: a surface within the skin of the end is touched,
    // and contacts right at the end of the sweep are not missed.
    const float reach = len + skin + kMinMove;
    SweepCallback cb(w, obj, layer, dir);
    const btTransform from(btQuaternion::getIdentity(), pos + offset);
    const btTransform to(btQuaternion::getIdentity(), pos + offset + dir * reach);
    w.world.convexSweepTest(capsule, from, to, cb, 0);
    const float hitAt = cb.hasHit() ? cb.m_closestHitFraction * reach : reach;
    if (hitAt - skin >= len) {
      pos += move;
      return {len, false};
    }
    const float travelled = std::max(0.0f, hitAt - skin);
    pos += dir * travelled;
    normal = cb.normal;
    hitPoint = cb.point;
    hitObject = cb.hitObject;
    return {travelled, true};
  };
  // Slides `move` along what it meets; walkable surfaces are followed, steeper
  // ones block. `vertical` marks the downward pass, which stops on walkable ground.
  auto slide = [&](btVector3 move, bool vertical) {
    for (int i = 0; i < kSlideIterations && move.length() >= kMinMove; ++i) {
      btVector3 n;
      const float len = move.length();
      auto [travelled, hit] = sweep(move, n);
      if (!hit) return;
      btVector3 rest = move * ((len - travelled) / len);
      // Across, an edge higher than the step offset above the feet is a wall
      // however the capsule's round bottom meets it.
      const bool highEdge = !vertical && n.y() > cosSlope && hitPoint.y() - feet > cc.stepOffset + 1e-3f &&
                            FaceNormal(hitObject, hitPoint, n).dot(n) < 0.99f;
      if ((n.y() > cosSlope && !highEdge) || (vertical && n.y() > 0 && hitPoint.y() - feet <= cc.stepOffset + 1e-3f &&
                                              WalkableRim(hitObject, hitPoint, n, cosSlope))) {
        if (vertical) {
          flags |= kCollidedBelow;
          return;
        }
        rest -= n * rest.dot(n);
      } else if (n.y() < -0.5f && move.y() > 0) {
        flags |= kCollidedAbove;
        rest.setY(0);
        rest -= n * rest.dot(n);
        rest.setY(std::min<btScalar>(rest.y(), 0));
      } else {
        flags |= kCollidedSides;
        btVector3 flat(n.x(), 0, n.z());
        if (vertical || flat.length2() < 1e-8f) {
          rest -= n * rest.dot(n);  // down a steep slope
        } else {
          flat.normalize();
          rest -= flat * rest.dot(flat);  // along the wall, never up it
        }
      }
      move = rest;
    }
  };

  const btVector3 across(delta.x, 0, delta.z);
  const bool stepping = cc.stepOffset > 0 && across.length2() > kMinMove * kMinMove &&
                        (cc.collision_flags_ & kCollidedBelow) && delta.y <= 0;
  float up = std::max(0.0f, delta.y) + (stepping ? cc.stepOffset : 0.0f);
  float stepped = 0;
  const btVector3 ground = pos;
  if (up > 0) {
    btVector3 n;
    auto hit = sweep(btVector3(0, up, 0), n).second;
    if (hit && delta.y > 0) flags |= kCollidedAbove;
    stepped = stepping ? std::min(cc.stepOffset, pos.y() - ground.y()) : 0.0f;
  }
  slide(across, false);
  if (stepping && (flags & kCollidedSides)) {
    // Blocked even when lifted: going across at ground level gets as far and
    // does not rock on the edge of a step too high to take.
    const btVector3 lifted = pos;
    const unsigned liftedFlags = flags;
    pos = ground;
    flags = kCollidedNone;
    slide(across, false);
    const auto flat = [](const btVector3& v) { return btVector3(v.x(), 0, v.z()).length(); };
    if (flat(pos - ground) + 1e-4f >= flat(lifted - ground)) {
      stepped = 0;
    } else {
      pos = lifted;
      flags = liftedFlags;
    }
  }
  const float down = stepped + std::max(0.0f, -delta.y);
  if (down > 0) slide(btVector3(0, -down, 0), true);

  place(pos);
  w.world.updateSingleAabb(obj);
  o.transform().SetPosition(FromBt(pos));
  r->lastPose = btTransform(btQuaternion::getIdentity(), pos);
  const float dt = Time::deltaTime();
  cc.velocity_ = dt > 0 ? FromBt(pos - start) / dt : Vec3(0);
  cc.collision_flags_ = flags;
  return flags;
}

}  // namespace engine
