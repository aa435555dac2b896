#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/runtime/engine.h"

namespace engine {

Camera* Camera::main() {
  Engine* e = Engine::CurrentOrNull();
  if (!e) return nullptr;
  for (GameObject* o : e->scene().FindGameObjectsWithTag("MainCamera"))
    for (Camera* c : o->GetComponents<Camera>())
      if (c->isActiveAndEnabled()) return c;
  return nullptr;
}

double ParticleSystem::Now() const { return attached() ? engine().time().time : 0; }

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  const double now = Now();
  particleCount();  // drop the dead first so they do not count against the cap
  const double death = now + std::max(0.0f, startLifetime);
  for (int i = 0; i < count && static_cast<int>(deaths_.size()) < maxParticles; ++i) {
    // Deaths stay ascending: a shorter lifetime set later goes in its place.
    deaths_.insert(std::upper_bound(deaths_.begin(), deaths_.end(), death), death);
    ++total_;
  }
}

void ParticleSystem::Play() {
  playing_ = true;
  played_at_ = Now();
  carry_ = 0;
}

void ParticleSystem::Stop() { playing_ = false; }

void ParticleSystem::Clear() { deaths_.clear(); }

int ParticleSystem::particleCount() const {
  const double now = Now();
  while (!deaths_.empty() && deaths_.front() <= now) deaths_.pop_front();
  return static_cast<int>(deaths_.size());
}

void ParticleSystem::OnEnable() {
  if (playOnAwake) Play();
}

void ParticleSystem::Update() {
  if (!playing_) return;
  if (!loop && Now() - played_at_ > duration) {
    playing_ = false;
    return;
  }
  carry_ += rateOverTime * engine().time().deltaTime;
  if (!(carry_ >= 1)) return;
  // More than the cap in one frame would only be dropped (and might not fit an int).
  const float room = static_cast<float>(std::max(0, maxParticles));
  const int n = static_cast<int>(std::floor(std::min(carry_, room)));
  carry_ = carry_ > room ? 0 : carry_ - static_cast<float>(n);
  Emit(n);
}

}  // namespace engine
