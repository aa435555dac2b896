// Ray casts, sphere overlaps and sphere casts against the world.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/world_impl.h"

namespace engine {

namespace {

// An infinite maxDistance becomes this many units, since the end point must be finite for
// fractions along the ray to mean anything.
constexpr float kFarthest = 1e5f;  // rays need an end
constexpr float kInside = 1e-6f;   // fraction at which a cast started inside what it hit

// The one acceptance rule shared by the ray, sweep and overlap callbacks. It holds the world by
// reference, so it may live only as long as the query.
struct QueryFilter {
  const PhysicsWorld::Impl& world;
  LayerMask mask;
  bool triggers;
  bool Accepts(const btCollisionObject* o) const {
    const BodyRecord* r = world.RecordOf(o);
    if (!r || !(layers::Bit(r->layer) & mask)) return false;
    // Objects without contact response are the trigger volumes; they count only when the world's
    // queriesHitTriggers was set.
    return triggers || o->hasContactResponse();
  }
};

// For a compound shape Bullet puts the child's index in m_triangleIndex, but for a mesh the same
// field is a triangle number. Only a record with parts may therefore use it; the others have one
// collider, at 0.
int ChildIndex(const PhysicsWorld::Impl& w, const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info) {
  const BodyRecord* r = w.RecordOf(o);
  return r && !r->parts.empty() && info ? info->m_triangleIndex : 0;
}

struct RayHits : btCollisionWorld::RayResultCallback {
  // Mesh triangles met from behind are ignored.
  RayHits(QueryFilter f, bool all) : filter(f), all(all) { m_flags = btTriangleRaycastCallback::kF_FilterBackfaces; }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // Returning the unchanged fraction drops this hit and lets the search go on behind it.
    if (r.m_hitFraction <= kInside) return m_closestHitFraction;
    const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                           : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    Found f{r.m_collisionObject, ChildIndex(filter.world, r.m_collisionObject, r.m_localShapeInfo), r.m_hitFraction, n};
    // The closest fraction stays untouched here, so Bullet does not cut the ray short and farther
    // objects are still reported.
    if (all) {
      found.push_back(f);
      return m_closestHitFraction;
    }
    // In nearest mode `found` never grows past one entry, which is why Raycast can read found[0].
    if (found.empty())
      found.push_back(f);
    else if (f.fraction < found[0].fraction)
      found[0] = f;
    m_collisionObject = r.m_collisionObject;
    m_closestHitFraction = r.m_hitFraction;
    // The returned fraction shortens the ray: after a hit at 0.3, Bullet can pass over whatever
    // lies beyond it.
    return r.m_hitFraction;
  }
  struct Found {
    const btCollisionObject* object;
    int child;
    float fraction;
    btVector3 normal;
  };
  QueryFilter filter;
  bool all;
  std::vector<Found> found;
};

// Keeps the nearest hit of a swept shape; on equal fractions the first one reported stays.
struct SweepHit : btCollisionWorld::ConvexResultCallback {
  explicit SweepHit(QueryFilter f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction <= kInside || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hitObject = r.m_hitCollisionObject;
    child = ChildIndex(filter.world, r.m_hitCollisionObject, r.m_localShapeInfo);
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Despite the field's name, Bullet gives the sweep's hit point in world space.
    point = r.m_hitPointLocal;
    return r.m_hitFraction;
  }
  QueryFilter filter;
  int child = 0;
  const btCollisionObject* hitObject = nullptr;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

// Gathers each collider the probe touches once, in the order Bullet reports them.
struct OverlapHits : btCollisionWorld::ContactResultCallback {
  OverlapHits(QueryFilter f, const btCollisionObject* probe) : filter(f), probe(probe) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int indexA,
                           const btCollisionObjectWrapper* b, int, int indexB) override {
    // A positive distance is a gap between the shapes; exactly touching, at 0, still counts as
    // overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may pass the probe on either side, so the other object and its child index have to be
    // taken from the same, opposite side.
    const bool aIsProbe = a->getCollisionObject() == probe;
    const btCollisionObject* other = aIsProbe ? b->getCollisionObject() : a->getCollisionObject();
    const BodyRecord* r = filter.world.RecordOf(other);
    const int child = r && !r->parts.empty() ? (aIsProbe ? indexB : indexA) : 0;
    // One collider can give several contact points, hence the search before adding.
    if (Collider* c = filter.world.ColliderOf(other, child))
      if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    return 0;
  }
  QueryFilter filter;
  const btCollisionObject* probe;
  std::vector<Collider*> found;
};

// Turns a query into a segment and its length; false means the query can hit nothing. From the
// origin, direction (0, 0, 2) with maxDistance 10 gives the end (0, 0, 10) and length 10, as the
// direction's own length is divided out.
bool Ray(Vec3 origin, Vec3 direction, float maxDistance, btVector3& from, btVector3& to, float& length) {
  const float len = glm::length(direction);
  // The comparisons are negated so that NaN, which fails every comparison, is rejected as well.
  if (!(len > 1e-8f) || !(maxDistance > 0) || !std::isfinite(origin.x + origin.y + origin.z)) return false;
  length = std::isfinite(maxDistance) ? std::min(maxDistance, kFarthest) : kFarthest;
  from = ToBt(origin);
  to = ToBt(origin + direction / len * length);
  return true;
}

}  // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit) const {
  // The query is const, yet colliders waiting to enter the world must be built first or the ray
  // would miss them.
  const_cast<PhysicsWorld*>(this)->Flush();
  btVector3 from, to;
  float length;
  if (!Ray(origin, direction, maxDistance, from, to, length)) return false;
  RayHits cb({*impl_, mask, queriesHitTriggers}, false);
  impl_->world.rayTest(from, to, cb);
  if (cb.found.empty()) return false;
  if (hit) {
    const auto& f = cb.found[0];
    // The fraction gives both place and distance: 0.25 on a ray of length 10 is a point 2.5 units
    // from the origin.
    impl_->FillHit(f.object, f.child, from.lerp(to, f.fraction), f.normal, f.fraction * length, *hit);
  }
  return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask) const {
  const_cast<PhysicsWorld*>(this)->Flush();
  std::vector<RaycastHit> out;
  btVector3 from, to;
  float length;
  if (!Ray(origin, direction, maxDistance, from, to, length)) return out;
  RayHits cb({*impl_, mask, queriesHitTriggers}, true);
  impl_->world.rayTest(from, to, cb);
  // Bullet reports hits in no order of distance. The loop below keeps the first hit of each
  // collider, so it relies on this sort to keep the nearest.
  std::sort(cb.found.begin(), cb.found.end(), [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
  for (const auto& f : cb.found) {
    RaycastHit h;
    impl_->FillHit(f.object, f.child, from.lerp(to, f.fraction), f.normal, f.fraction * length, h);
    // One hit per collider (a concave mesh may be crossed more than once): the nearest.
    if (std::none_of(out.begin(), out.end(), [&](const RaycastHit& o) { return o.collider == h.collider; }))
      out.push_back(h);
  }
  return out;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius, LayerMask mask) const {
  const_cast<PhysicsWorld*>(this)->Flush();
  // A negative or NaN radius finds nothing, while zero is allowed and tested as a tiny sphere.
  if (!(radius >= 0) || !std::isfinite(center.x + center.y + center.z)) return {};
  btSphereShape sphere(std::max(radius, 1e-4f));
  // The probe is never added to the world; contactTest takes it directly, so nothing has to be
  // removed afterwards. It only points at `sphere`, which must outlive the test.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  OverlapHits cb({*impl_, mask, queriesHitTriggers}, &probe);
  impl_->world.contactTest(&probe, cb);
  return cb.found;
}

bool PhysicsWorld::SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, LayerMask mask,
                              RaycastHit* hit) const {
  const_cast<PhysicsWorld*>(this)->Flush();
  btVector3 from, to;
  float length;
  // Unlike OverlapSphere, a radius of zero is refused here.
  if (!(radius > 0) || !Ray(origin, direction, maxDistance, from, to, length)) return false;
  btSphereShape sphere(radius);
  SweepHit cb({*impl_, mask, queriesHitTriggers});
  impl_->world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                               btTransform(btQuaternion::getIdentity(), to), cb, 0);
  if (!cb.hasHit()) return false;
  // The length passed on is how far the sphere's centre travelled, not the distance from the
  // origin to the contact point.
  if (hit) impl_->FillHit(cb.hitObject, cb.child, cb.point, cb.normal, cb.m_closestHitFraction * length, *hit);
  return true;
}

}  // namespace engine
