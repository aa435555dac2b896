/*
 * Steers a light's intensity with smooth noise: Start picks the noise row, and each Update samples
 * that row at the current time and scales the sample to the bounds.
 */
#include "client/presentation/lightflicker.h"

#include <algorithm>
#include <random>

#include <glm/gtc/noise.hpp>

#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"

namespace ferrox::presentation {

namespace {
std::mt19937& Rng() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}
}  // namespace

float Lightflicker::Noise(float row, float time) {
  // GLM's Perlin noise lies in about -1..1.
  return std::clamp((glm::perlin(glm::vec2(row, time)) + 1) * 0.5f, 0.0f, 1.0f);
}

// Replaces a value that was loaded into the field earlier.
void Lightflicker::Start() { randomintensity = std::uniform_real_distribution<float>(0, 6)(Rng()); }

void Lightflicker::Update() {
  mylight = engine::ComponentHandle<engine::Light>(GetComponent<engine::Light>());
  engine::Light* light = mylight.Get();
  if (!light) return;
  const float n = Noise(randomintensity, engine::Time::time());
  // With bounds 0.5 and 2.5, a noise value of 0.25 gives 1.0.
  light->intensity = minFlickerIntensity + (maxFlickerIntensity - minFlickerIntensity) * n;
}

}  // namespace ferrox::presentation
