// Cameras, particle counts over game time, lights from scene data.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_data.h"
#include "test_support.h"

namespace engine {
namespace {

TEST(CameraTest, MainIsTheFirstLiveCameraTaggedMainCamera) {
  Engine eng{testing::TempSettings()};
  // This untagged camera is created first, which shows that creation order alone does not make a
  // camera the main one.
  auto& weapon = eng.scene().CreateObject("WeaponCamera").AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr);
  GameObject& eye = eng.scene().CreateObject("Main Camera");
  eye.SetTag("MainCamera");
  auto& cam = eye.AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), &cam);
  cam.SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  // Enabling the camera again separates the two conditions: below, only the inactive object can
  // make main() null.
  cam.SetEnabled(true);
  eye.SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_FLOAT_EQ(weapon.fieldOfView, 60);
}

TEST(ParticleSystemTest, EmitCountsLifetimesCapAndRate) {
  Engine eng{testing::TempSettings()};
  auto& smoke = eng.scene().CreateObject("Smoke").AddComponent<ParticleSystem>();
  EXPECT_TRUE(smoke.isPlaying());  // plays when enabled
  // Stopping first keeps the rate-driven emission out of the counts, so only the Emit calls add
  // particles.
  smoke.Stop();
  smoke.startLifetime = 0.5f;
  smoke.maxParticles = 3;
  smoke.Emit(1);
  EXPECT_EQ(smoke.particleCount(), 1);
  eng.Step(0.25f);
  // One particle is alive and the cap is 3, so two of the five are created. totalEmitted then
  // reads 1 + 2 = 3, not the 6 requested.
  smoke.Emit(5);  // capped
  EXPECT_EQ(smoke.particleCount(), 3);
  EXPECT_EQ(smoke.totalEmitted(), 3);
  eng.Step(0.25f);  // the first one dies at 0.5
  EXPECT_EQ(smoke.particleCount(), 2);
  // The two particles emitted at 0.25 reach their 0.5 lifetime at 0.75, which is this step.
  eng.Step(0.25f);
  EXPECT_EQ(smoke.particleCount(), 0);

  // The high cap and long lifetime keep particles from being refused or dying, so the count
  // depends on the rate alone.
  smoke.maxParticles = 1000;
  smoke.rateOverTime = 10;
  smoke.startLifetime = 100;
  smoke.Play();
  for (int i = 0; i < 20; ++i) eng.Step(0.025f);  // half a second at 10 per second
  EXPECT_EQ(smoke.particleCount(), 5);
  smoke.loop = false;
  // A quarter second at 10 per second yields 2.5 particles, hence at most 3 more. The 5 earlier
  // ones may still be alive, so the bound is their sum.
  smoke.duration = 0.25f;
  smoke.Play();
  for (int i = 0; i < 40; ++i) eng.Step(0.025f);
  EXPECT_FALSE(smoke.isPlaying());
  EXPECT_LE(smoke.particleCount(), 5 + 3);
}

TEST(RenderDataTest, CamerasLightsAndParticlesFromSceneData) {
  data::ComponentRegistry registry;
  data::RegisterRenderComponents(registry);
  Engine eng{testing::TempSettings()};
  auto build = [&](const char* text) {
    // The scope lives until the lambda returns, so the whole build runs with lifecycle deferred
    // and fields such as playOnAwake can be set before the components start.
    auto scope = eng.scene().DeferLifecycle();
    return data::BuildScene(eng.scene(), nlohmann::json::parse(text), "t", registry);
  };
  auto r = build(R"({"objects": [
    {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera", "fields": {"fieldOfView": 65}}]},
    {"name": "Lamp", "components": [{"type": "Light", "fields": {"type": "spot", "intensity": 2.5, "color": [1, 0.8, 0.6]}}]},
    {"name": "Smoke", "components": [{"type": "ParticleSystem", "fields": {"rateOverTime": 0, "playOnAwake": false}}]}]})");
  ASSERT_TRUE(r.ok()) << r.errors.front();
  EXPECT_FLOAT_EQ(Camera::main()->fieldOfView, 65);
  auto* lamp = eng.scene().Find("Lamp")->GetComponent<Light>();
  EXPECT_EQ(lamp->type, Light::Type::Spot);
  EXPECT_FLOAT_EQ(lamp->intensity, 2.5f);
  EXPECT_FALSE(eng.scene().Find("Smoke")->GetComponent<ParticleSystem>()->isPlaying());
  // An unknown enum name has to be reported as an error in the result instead of falling back to a
  // default light type.
  EXPECT_FALSE(
      build(R"({"objects": [{"name": "L", "components": [{"type": "Light", "fields": {"type": "laser"}}]}]})").ok());
}

}  // namespace
}  // namespace engine
