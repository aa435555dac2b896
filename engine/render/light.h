#pragma once
// Light: a light source with an intensity. Headless, it keeps its settings so
// behaviours that animate it can be observed.
#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class Light : public Cloneable<Light, Behaviour> {
 public:
  enum class Type { Directional, Point, Spot };
  Type type = Type::Point;
  float intensity = 1;
  float range = 10;
  float spotAngle = 30;
  Color color = Color::White();
};

}  // namespace engine
