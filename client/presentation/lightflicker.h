#pragma once
// Lightflicker: flickers the light on its object smoothly. At start it draws
// its own noise row in 0..6; every frame the light's intensity goes between
// the two bounds by two-dimensional Perlin noise (0..1) at (row, game time),
// so lights started together flicker out of step.
#include "engine/core/handle.h"
#include "engine/render/light.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace ferrox::presentation {

class Lightflicker : public engine::Cloneable<Lightflicker, engine::Behaviour> {
 public:
  float minFlickerIntensity = 0.5f;
  float maxFlickerIntensity = 2.5f;
  engine::ComponentHandle<engine::Light> mylight;  // looked up every frame
  float randomintensity = 0;                       // drawn at start

  /// The noise value in 0..1 at (row, time).
  static float Noise(float row, float time);

  void Start() override;
  void Update() override;
};

}  // namespace ferrox::presentation
