/*
 * Offers queries and settings without a world being passed in: each call acts on the engine that
 * is current at that moment. Casts look at kDefaultRaycast layers unless told otherwise, while
 * OverlapSphere starts from kAll. A query first brings pending collider changes into the world, so
 * it sees objects enabled just before it.
 */
#pragma once
// Physics: static access to the current engine's physics world for
// behaviours (queries, the layer matrix, gravity).
#include <vector>

#include "engine/physics/physics_types.h"

namespace engine {

class Collider;

struct Physics {
  // `direction` need not be normalised, but a zero one hits nothing.
  static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                      LayerMask layerMask = layers::kDefaultRaycast);
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
                      LayerMask layerMask = layers::kDefaultRaycast);
  static std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
                                            LayerMask layerMask = layers::kDefaultRaycast);
  static std::vector<Collider*> OverlapSphere(Vec3 center, float radius, LayerMask layerMask = layers::kAll);
  static bool SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                         LayerMask layerMask = layers::kDefaultRaycast);
  static void IgnoreLayerCollision(int a, int b, bool ignore = true);
  static bool GetIgnoreLayerCollision(int a, int b);
  static Vec3 gravity();
  static void SetGravity(Vec3 g);
};

}  // namespace engine
