/*
 * Runs the blasts and the things that cause them: barrels, grenades and rockets. For each object,
 * one client decides when it goes off, as tested by RunsHere, and creates the results through
 * SpawnShared so that the others get them too. The spawned explosion then pushes bodies and sends
 * damage in its own Start. Barrels are set off through their `explode` flag, which hits, rockets,
 * other barrels and remote calls all set and Update acts on.
 */
#include "client/combat/explosives.h"

#include "client/combat/combat_net.h"
#include "client/combat/shared_objects.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/time.h"
#include "engine/scene/scene.h"
#include "roomnet/network_session.h"

namespace ferrox::combat {

// Returns null when the template is unset or gone. The instance is activated explicitly, since
// templates may be kept inactive.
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
  if (RunsHere(gameObject()))
    StartCoroutine(Expire(waitTime));
  else
    engine::Destroy(gameObject(), waitTime + 1);  // the owner removes it; this is a fallback
  // The first sound is never chosen; with fewer than two there is none.
  if (auto* a = myaudio.Get(); a && explodeSounds.size() >= 2) {
    // With four sounds this picks index 1, 2 or 3; with two it is always index 1. The pitch below
    // varies between 0.9 and 1.0.
    const std::size_t i = std::uniform_int_distribution<std::size_t>(1, explodeSounds.size() - 1)(random_);
    a->clip = explodeSounds[i];
    a->SetPitch(0.9f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random_));
    a->loop = false;
    a->Play();
  }
  const engine::Vec3 centre = transform().position();
  auto* view = GetComponent<roomnet::NetworkView>();
  // Stays 0 when the blast is not to be credited or has no view, and the search for a role below
  // is then skipped.
  const int by = creditOwner && view ? view->ownerActor() : 0;
  // Damage may destroy what it reaches: take handles first.
  std::vector<engine::ComponentHandle<engine::Collider>> found;
  for (auto* c : engine::Physics::OverlapSphere(centre, radius)) found.emplace_back(c);
  for (auto h : found) {
    auto* c = h.Get();
    if (!c) continue;
    if (auto* body = c->attachedRigidbody()) body->AddExplosionForce(power, centre, radius, 3);
    if (by)
      for (engine::GameObject* o = &c->gameObject(); o; o = o->parent())
        if (auto* net = o->GetComponent<CombatNet>()) {
          // The credit is recorded before the damage is sent, so that a death caused by this blast
          // already finds its author.
          net->HitBy(by);
          break;
        }
    c->gameObject().SendMessageUpwards("Damage", damage, engine::SendMessageOptions::DontRequireReceiver);
  }
}

engine::Routine explosionForce::Expire(float after) {
  co_await engine::WaitSeconds(after);
  DestroyShared(gameObject());
}

void ExplosiveBarrelScript::Awake() {
  // Anything that hits a barrel hard may set it off.
  RegisterMessage("Damage", [this](const engine::ParamArr&) { explode = true; });
  if (auto* v = GetComponent<roomnet::NetworkView>()) {
    const engine::ComponentHandle<ExplosiveBarrelScript> self(this);
    // Another player's barrel set off here: its owner runs the explosion.
    v->RegisterRpc("barrelExplode", [self](const engine::ParamArr&, const roomnet::MessageInfo&) {
      if (auto* b = self.Get()) b->explode = true;
    });
    v->RegisterRpc("barrelGone", [self](const engine::ParamArr&, const roomnet::MessageInfo&) {
      // Ignored on the client that runs the barrel, because explosion() removes it there itself.
      if (auto* b = self.Get(); b && !b->RunsHereNow()) engine::Destroy(b->gameObject());
    });
  }
}

bool ExplosiveBarrelScript::RunsHereNow() const { return RunsHere(gameObject()); }

void ExplosiveBarrelScript::JoinRoom() {
  // A barrel placed in the scene joins the room through any view that has.
  auto* v = GetComponent<roomnet::NetworkView>();
  // Needs an assigned view id and does nothing once the view has a session. Update calls this
  // every frame, so a barrel loaded before the room is joined gets in later.
  if (!v || v->viewId() == 0 || v->session()) return;
  for (auto* other : scene().FindObjectsOfType<roomnet::NetworkView>())
    if (auto* s = other->session()) {
      s->RegisterView(*v);
      return;
    }
}

void ExplosiveBarrelScript::Update() {
  JoinRoom();
  randomTime = std::uniform_real_distribution<float>(minTime, maxTime)(random_);
  // routineStarted latches, so further hits neither start a second explosion nor send the request
  // to the owner again. The fuse is the random time drawn on this same frame.
  if (explode && !routineStarted) {
    routineStarted = true;
    if (RunsHere(gameObject())) {
      StartCoroutine(explosion(randomTime));
    } else if (auto* v = GetComponent<roomnet::NetworkView>()) {
      v->RpcTo("barrelExplode", v->ownerActor());
    }
  }
}

engine::Routine ExplosiveBarrelScript::explosion(float fuse) {
  co_await engine::WaitSeconds(fuse);
  // Read after the fuse, since the barrel may have been pushed elsewhere while it burned.
  const engine::Vec3 at = transform().position();
  const engine::Quat rot = transform().rotation();
  SpawnShared(gameObject(), destroyedBarrelTemplate, at, rot);
  for (auto* c : engine::Physics::OverlapSphere(at, explosionRadius)) {
    if (auto* body = c->attachedRigidbody()) body->AddExplosionForce(explosionForce, at, explosionRadius);
    engine::GameObject& o = c->gameObject();
    if (o.CompareTag("ExplosiveBarrel")) {
      // A barrel in reach is only flagged, so it burns its own random fuse and a row of barrels
      // goes off one after another.
      if (auto* other = o.GetComponent<ExplosiveBarrelScript>()) other->explode = true;
    } else if (o.CompareTag("Target")) {
      if (auto* t = o.GetComponent<Target>()) t->hit = true;
    }
  }
  SpawnShared(gameObject(), explosionTemplate, at, rot);
  if (auto* v = GetComponent<roomnet::NetworkView>(); v && v->session())
    v->Rpc("barrelGone", roomnet::TargetGroup::Others);
  engine::Destroy(gameObject());
}

void grenade::Start() {
  if (RunsHere(gameObject())) StartCoroutine(burn());  // a copy follows its owner's
}

engine::Routine grenade::burn() {
  co_await engine::WaitSeconds(fuse);
  SpawnShared(gameObject(), explosion, transform().position(), engine::Quat{1, 0, 0, 0});
  DestroyShared(gameObject());
}

void rocket::Update() {
  if (!RunsHere(gameObject())) return;  // a copy follows its owner's
  const float dt = engine::Time::deltaTime();
  age_ += dt;
  const engine::Vec3 from = transform().position();
  const engine::Vec3 dir = transform().forward();
  engine::RaycastHit hit;
  // Looks ahead over exactly this frame's travel, so a fast rocket cannot skip through a thin
  // wall: at speed 50 and a frame of 0.02 s, it checks 1 unit.
  if (engine::Physics::Raycast(from, dir, hit, speed * dt, hitLayers)) {
    if (auto* o = hit.gameObject(); o && o->CompareTag("ExplosiveBarrel"))
      if (auto* b = o->GetComponent<ExplosiveBarrelScript>()) b->explode = true;
    Burst(hit.point);
    return;
  }
  transform().SetPosition(from + dir * speed * dt);
  // A rocket that has met nothing bursts in the air once its lifetime is over.
  if (age_ >= lifetime) Burst(transform().position());
}

void rocket::Burst(engine::Vec3 at) {
  SpawnShared(gameObject(), explosion, at, engine::Quat{1, 0, 0, 0});
  // Stops Update, so the rocket cannot burst again should the object outlive this frame.
  SetEnabled(false);
  DestroyShared(gameObject());
}

}  // namespace ferrox::combat
