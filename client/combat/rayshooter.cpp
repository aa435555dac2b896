/*
 * Traces rays from the object's position and applies what they hit. fire, fireOnce and meleeFire
 * each clear the last shot, send their rays through Cast and then call onShot, so a listener sees
 * the complete set in lastShot(). Cast does the rest for one ray: scatter, push, damage message,
 * impact mark and tracer. All scatter comes from one seeded generator, which makes a sequence of
 * shots repeatable.
 */
#include "client/combat/rayshooter.h"

#include <algorithm>

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

void rayshooter::SetMuzzle(engine::Transform* t) { muzzle = t ? t->gameObject().handle() : engine::GameObjectHandle{}; }

void rayshooter::OnCloned(const engine::CloneMap& map) {
  // The muzzle belongs to the copied rig; effect templates stay shared.
  muzzle = map.Map(muzzle);
  // These records and the listener belong to the original; kept, they would report the copy's
  // shots to the original's listener.
  last_.clear();
  onShot = nullptr;
}

int rayshooter::fire() {
  last_.clear();
  // A negative count cast to an unsigned size would ask for an enormous reservation, hence the
  // floor at 0.
  last_.reserve(static_cast<std::size_t>(std::max(projectilecount, 0)));
  int hits = 0;
  for (int i = 0; i < projectilecount; ++i) hits += Cast(inaccuracy, range, force, damage, false) ? 1 : 0;
  if (onShot) onShot(*this, false);
  return hits;
}

bool rayshooter::fireOnce() {
  last_.clear();
  const bool hit = Cast(inaccuracy, range, force, damage, false);
  if (onShot) onShot(*this, false);
  return hit;
}

bool rayshooter::meleeFire() {
  last_.clear();
  const bool hit = Cast(kMeleeSpread, kMeleeRange, kMeleeForce, kMeleeDamage, true);
  if (onShot) onShot(*this, true);
  return hit;
}

float rayshooter::Offset(float spread) {
  // Returns without drawing, so a shot with no spread leaves the generator where it was.
  if (spread <= 0) return 0;
  return std::uniform_real_distribution<float>(-spread, spread)(random_);
}

engine::GameObject* rayshooter::ImpactFor(std::string_view tag) const {
  if (tag == "nodecal") return nullptr;
  if (tag == "Dirt (Static)") return dirtImpact.Get() ? dirtImpact.Get() : untaggedImpact.Get();
  // From here on a missing template gives null and Cast leaves no mark; only dirt has a fallback.
  if (tag == "Metal") return metalImpact.Get();
  if (tag == "wood") return woodImpact.Get();
  if (tag == "water") return waterImpact.Get();
  if (tag == "glass") return glassImpact.Get();
  if (tag == "flesh") return fleshImpact.Get();
  return untaggedImpact.Get();
}

bool rayshooter::Cast(float spread, float length, float push, float amount, bool melee) {
  const engine::Transform& t = transform();
  // Both offsets are drawn before the cast so a replay with the same seed
  // traces the same rays whatever they hit.
  const float up = Offset(spread), right = Offset(spread);
  Ray ray;
  ray.from = t.position();
  // One walk up the hierarchy for all three axes.
  const engine::Quat q = t.rotation();
  // The offsets are slopes, not angles: 0.02 shifts the ray by up to 2 units per axis at a
  // distance of 100. Normalising keeps `length` a true distance.
  ray.direction =
      glm::normalize(q * engine::math::Forward + q * engine::math::Up * up + q * engine::math::Right * right);
  engine::RaycastHit hit;
  ray.hit = engine::Physics::Raycast(ray.from, ray.direction, hit, length, hitLayers);
  ray.end = ray.hit ? hit.point : ray.from + ray.direction * length;

  if (ray.hit) {
    ray.amount = amount;
    // Copied before the damage message goes out, as its receivers may change or remove the object.
    ray.tag = std::string(hit.tag());
    ray.object = hit.object;
    if (auto* body = hit.rigidbody.Get()) {
      // A push at the hit point: the force through the centre plus the turn
      // it gives about it.
      const Vec3 f = ray.direction * push;
      body->AddForce(f);
      body->AddTorque(glm::cross(hit.point - body->position(), f));
    }
    if (auto* o = hit.gameObject())
      o->SendMessageUpwards("Damage", amount, engine::SendMessageOptions::DontRequireReceiver);
    // Melee bypasses ImpactFor, so it has just two outcomes, and a "nodecal" surface still gets
    // the melee mark.
    engine::GameObject* effect =
        melee ? (ray.tag == "flesh" ? fleshImpact.Get() : meleeImpact.Get()) : ImpactFor(ray.tag);
    if (effect) {
      engine::GameObject& mark = engine::Instantiate(*effect, hit.point, engine::math::LookRotation(hit.normal));
      mark.SetActive(true);
      engine::Destroy(mark, impactLifetime);
      ray.impact = mark.handle();
    }
  }

  if (!melee) {
    if (auto* line = tracer.Get()) {
      const engine::GameObject* m = muzzle.Get();
      // The streak runs from the muzzle to the ray's end, so it meets the hit point even though
      // the ray starts elsewhere.
      const Vec3 start = m ? m->transform().position() : ray.from;
      const Vec3 along = ray.end - start;
      const float len = glm::length(along);
      if (len > 1e-4f) {
        engine::GameObject& streak = engine::Instantiate(*line, start, engine::math::LookRotation(along / len));
        // The z scale is the distance itself: a template one unit long spans 40 units when len is
        // 40.
        streak.transform().SetLocalScale({1, 1, len});
        streak.SetActive(true);
        engine::Destroy(streak, tracerLifetime);
        ray.tracer = streak.handle();
      }
    }
  }
  last_.push_back(std::move(ray));
  return last_.back().hit;
}

}  // namespace ferrox::combat
