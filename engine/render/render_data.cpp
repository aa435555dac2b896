/*
 * Describes cameras, particle systems and lights to the component registry by pairing each
 * scene-data key with a member pointer, or with a reader and writer where the stored form differs
 * from the member. The key strings are the data format, so renaming one breaks existing scenes
 * even if the member keeps its name.
 */
#include "engine/render/render_data.h"

#include "engine/data/component_registry.h"
#include "engine/data/named_assets.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/particle_system.h"
#include "engine/ui/image.h"

namespace engine::data {

void RegisterRenderComponents(ComponentRegistry& r) {
  r.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("depth", &Camera::depth)
      .Field("backgroundColor", &Camera::backgroundColor);
  // Only settings are registered. Playback state and live particles stay out, and playOnAwake
  // decides in OnEnable whether emission starts.
  r.Register<ParticleSystem>("ParticleSystem")
      .Field("startLifetime", &ParticleSystem::startLifetime)
      .Field("maxParticles", &ParticleSystem::maxParticles)
      .Field("rateOverTime", &ParticleSystem::rateOverTime)
      .Field("duration", &ParticleSystem::duration)
      .Field("loop", &ParticleSystem::loop)
      .Field("playOnAwake", &ParticleSystem::playOnAwake);
  // The type is an enum stored as a word, so it needs its own conversion pair; the two lambdas
  // must accept and produce the same spellings.
  r.Register<Light>("Light")
      .Custom(
          "type",
          [](Light& l, const nlohmann::json& j, LoadContext&) {
            // A JSON value that is not a string throws here, before the spelling is checked.
            const std::string t = j.get<std::string>();
            if (t == "directional")
              l.type = Light::Type::Directional;
            else if (t == "point")
              l.type = Light::Type::Point;
            else if (t == "spot")
              l.type = Light::Type::Spot;
            else
              ThrowFieldError(j, "light type must be directional, point or spot");
          },
          [](const Light& l) {
            return nlohmann::json(l.type == Light::Type::Directional ? "directional"
                                  : l.type == Light::Type::Spot      ? "spot"
                                                                     : "point");
          })
      .Field("intensity", &Light::intensity)
      .Field("range", &Light::range)
      .Field("spotAngle", &Light::spotAngle)
      .Field("color", &Light::color);
}

}  // namespace engine::data
