#pragma once
// PhysicsSettings: scene data for the world (gravity, fixed step, the layer
// collision matrix, whether queries report triggers), applied when it wakes.
#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"

namespace engine {

class PhysicsSettings : public Cloneable<PhysicsSettings, Behaviour> {
 public:
  Vec3 gravity{0, -9.81f, 0};
  float fixedDeltaTime = 1.0f / 50;
  bool queriesHitTriggers = true;
  std::vector<std::array<int, 2>> ignoreLayerCollisions;  ///< pairs of layers that pass through each other

  void Awake() override;
};

}  // namespace engine
