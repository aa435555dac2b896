#include "client/combat/explosives.h"

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/time.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

engine::GameObject* SpawnEffect(engine::GameObjectHandle tmpl, engine::Vec3 at, engine::Quat rotation) {
  auto* t = tmpl.Get();
  if (!t) return nullptr;
  engine::GameObject& g = engine::Instantiate(*t, at, rotation);
  g.SetActive(true);
  return &g;
}

void explosionForce::Start() {
  transform().SetRotation(engine::math::Euler(myrotation));
  myaudio = GetComponent<engine::AudioSource>();
  engine::Destroy(gameObject(), waitTime);
  // The first sound is never chosen; with fewer than two there is none.
  if (auto* a = myaudio.Get(); a && explodeSounds.size() >= 2) {
    const std::size_t i = std::uniform_int_distribution<std::size_t>(1, explodeSounds.size() - 1)(random_);
    a->clip = explodeSounds[i];
    a->SetPitch(0.9f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random_));
    a->loop = false;
    a->Play();
  }
  const engine::Vec3 centre = transform().position();
  // Damage may destroy what it reaches: take handles first.
  std::vector<engine::ComponentHandle<engine::Collider>> found;
  for (auto* c : engine::Physics::OverlapSphere(centre, radius)) found.emplace_back(c);
  for (auto h : found) {
    auto* c = h.Get();
    if (!c) continue;
    if (auto* body = c->attachedRigidbody()) body->AddExplosionForce(power, centre, radius, 3);
    c->gameObject().SendMessageUpwards("Damage", damage, engine::SendMessageOptions::DontRequireReceiver);
  }
}

void ExplosiveBarrelScript::Awake() {
  // Anything that hits a barrel hard may set it off.
  RegisterMessage("Damage", [this](const engine::ParamArr&) { explode = true; });
}

void ExplosiveBarrelScript::Update() {
  randomTime = std::uniform_real_distribution<float>(minTime, maxTime)(random_);
  if (explode && !routineStarted) {
    routineStarted = true;
    StartCoroutine(explosion(randomTime));
  }
}

engine::Routine ExplosiveBarrelScript::explosion(float fuse) {
  co_await engine::WaitSeconds(fuse);
  const engine::Vec3 at = transform().position();
  const engine::Quat rot = transform().rotation();
  SpawnEffect(destroyedBarrelTemplate, at, rot);
  for (auto* c : engine::Physics::OverlapSphere(at, explosionRadius)) {
    if (auto* body = c->attachedRigidbody()) body->AddExplosionForce(explosionForce, at, explosionRadius);
    engine::GameObject& o = c->gameObject();
    if (o.CompareTag("ExplosiveBarrel")) {
      if (auto* other = o.GetComponent<ExplosiveBarrelScript>()) other->explode = true;
    } else if (o.CompareTag("Target")) {
      if (auto* t = o.GetComponent<Target>()) t->hit = true;
    }
  }
  SpawnEffect(explosionTemplate, at, rot);
  engine::Destroy(gameObject());
}

void grenade::Start() { StartCoroutine(burn()); }

engine::Routine grenade::burn() {
  co_await engine::WaitSeconds(fuse);
  SpawnEffect(explosion, transform().position(), engine::Quat{1, 0, 0, 0});
  engine::Destroy(gameObject());
}

void rocket::Update() {
  const float dt = engine::Time::deltaTime();
  age_ += dt;
  const engine::Vec3 from = transform().position();
  const engine::Vec3 dir = transform().forward();
  engine::RaycastHit hit;
  if (engine::Physics::Raycast(from, dir, hit, speed * dt, hitLayers)) {
    if (auto* o = hit.gameObject(); o && o->CompareTag("ExplosiveBarrel"))
      if (auto* b = o->GetComponent<ExplosiveBarrelScript>()) b->explode = true;
    Burst(hit.point);
    return;
  }
  transform().SetPosition(from + dir * speed * dt);
  if (age_ >= lifetime) Burst(transform().position());
}

void rocket::Burst(engine::Vec3 at) {
  SpawnEffect(explosion, at, engine::Quat{1, 0, 0, 0});
  engine::Destroy(gameObject());
  SetEnabled(false);
}

}  // namespace ferrox::combat
