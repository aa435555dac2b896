/*
 * Forwards static physics calls to the PhysicsWorld of the current engine. The world is looked up
 * on each call and nothing is cached here, so a change of current engine takes effect at once.
 * Both Raycast overloads end in the same world method, which skips the hit details when given
 * null.
 */
#include "engine/physics/physics.h"

#include "engine/physics/physics_world.h"

namespace engine {

namespace {
PhysicsWorld& World() { return PhysicsWorld::Of(Engine::Current()); }
}  // namespace

// `hit` is written only on success; after false it still holds what the caller put there.
bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, LayerMask layerMask) {
  return World().Raycast(origin, direction, maxDistance, layerMask, &hit);
}
bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask layerMask) {
  return World().Raycast(origin, direction, maxDistance, layerMask, nullptr);
}
// Sorted nearest first, with one entry per collider.
std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, LayerMask layerMask) {
  return World().RaycastAll(origin, direction, maxDistance, layerMask);
}
std::vector<Collider*> Physics::OverlapSphere(Vec3 center, float radius, LayerMask layerMask) {
  return World().OverlapSphere(center, radius, layerMask);
}
bool Physics::SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance,
                         LayerMask layerMask) {
  return World().SphereCast(origin, radius, direction, maxDistance, layerMask, &hit);
}
void Physics::IgnoreLayerCollision(int a, int b, bool ignore) { World().IgnoreLayerCollision(a, b, ignore); }
bool Physics::GetIgnoreLayerCollision(int a, int b) { return World().GetIgnoreLayerCollision(a, b); }
Vec3 Physics::gravity() { return World().gravity(); }
void Physics::SetGravity(Vec3 g) { World().SetGravity(g); }

}  // namespace engine
