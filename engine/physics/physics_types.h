#pragma once
// Small value types of the physics layer: body ids, hits, force modes,
// collision flags and layer masks. No Bullet here: this header is cheap.
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace engine {

class Collider;
class Rigidbody;
class GameObject;

/// A body of the physics world: slot index plus generation. A removed body's
/// id resolves to nothing, also after its slot was reused.
struct BodyId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;  // 0: none
  explicit operator bool() const { return generation != 0; }
  bool operator==(const BodyId&) const = default;
};

enum class ForceMode {
  Force,           ///< mass * distance / time^2, spread over the next fixed step
  Acceleration,    ///< distance / time^2, mass ignored
  Impulse,         ///< mass * distance / time, at once
  VelocityChange,  ///< distance / time, at once, mass ignored
};

/// Sides of a character controller that touched something in its last Move.
enum CollisionFlags : unsigned {
  kCollidedNone = 0,
  kCollidedSides = 1,
  kCollidedAbove = 2,
  kCollidedBelow = 4,
};

using LayerMask = std::uint32_t;
namespace layers {
inline constexpr int kCount = 32;
inline constexpr int kIgnoreRaycast = 2;
inline constexpr LayerMask kAll = ~LayerMask{0};
/// Every layer but "Ignore Raycast".
inline constexpr LayerMask kDefaultRaycast = ~(LayerMask{1} << kIgnoreRaycast);
inline constexpr LayerMask Bit(int layer) { return layer >= 0 && layer < kCount ? LayerMask{1} << layer : 0; }
}  // namespace layers

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};
  float distance = 0;
  ComponentHandle<Collider> collider;
  ComponentHandle<Rigidbody> rigidbody;  ///< none for static colliders
  GameObjectHandle object;               ///< the collider's object

  GameObject* gameObject() const { return object.Get(); }
  /// The hit object's tag ("" once it is gone).
  std::string_view tag() const;
};

}  // namespace engine
