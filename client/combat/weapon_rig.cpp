/*
 * Holds the steps that weapons share: handing settings to the ray shooter, reading held controls,
 * easing the model and cameras, and lending the rig to a sibling object. Apart from the sibling
 * routine, which spans a clip's length, each helper does one step per call and keeps no state, so
 * smooth motion depends on being called every frame.
 */
#include "client/combat/weapon_rig.h"

#include <algorithm>

#include "client/combat/rayshooter.h"
#include "engine/input/input.h"

namespace ferrox::combat {

// The handle is taken by reference so that a ray shooter found here stays cached with the caller.
void HandShooter(engine::ComponentHandle<rayshooter>& firer, engine::GameObjectHandle rayfirer,
                 const ShooterSettings& settings) {
  if (!firer.Get())
    if (auto* o = rayfirer.Get()) firer = o->GetComponent<rayshooter>();
  if (auto* r = firer.Get()) {
    r->inaccuracy = settings.inaccuracy;
    r->damage = settings.damage;
    r->range = settings.range;
    r->force = settings.force;
    r->projectilecount = settings.projectilecount;
  }
}

bool Held(const char* name) { return engine::Input::GetButton(name) || engine::Input::GetAxis(name) > 0.1f; }

float Length(const engine::AnimationClipPtr& c) { return c ? c->length : 0; }

void Show(engine::GameObjectHandle h, bool on) {
  if (auto* o = h.Get())
    if (o->activeSelf() != on) o->SetActive(on);
}

void MoveTowards(engine::Transform& t, engine::Vec3 target, float maxStep) {
  const engine::Vec3 p = t.localPosition();
  const engine::Vec3 d = target - p;
  const float len = glm::length(d);
  // A gap within reach lands exactly on the target, and a tiny one never becomes a divisor. With a
  // gap of 5 and a step of 2, the move covers two fifths of the way.
  t.SetLocalPosition(len <= maxStep || len < 1e-6f ? target : p + d / len * maxStep);
}

void EaseFieldsOfView(float mainFov, engine::Camera* weaponCamera, float weaponFov, float dt) {
  // The cap keeps a frame longer than half a second from overshooting the target.
  const float k = std::min(1.0f, 2 * dt);
  if (auto* cam = engine::Camera::main()) cam->fieldOfView += (mainFov - cam->fieldOfView) * k;
  if (weaponCamera) weaponCamera->fieldOfView += (weaponFov - weaponCamera->fieldOfView) * k;
}

void TurnTowards(engine::Transform& t, engine::Vec3 wanted, float k) {
  t.SetLocalRotation(glm::normalize(glm::lerp(t.localRotation(), engine::math::Euler(wanted), std::min(1.0f, k))));
}

engine::Routine RunSibling(engine::GameObjectHandle sibling, const char* message, bool skipWhenActive,
                           std::function<void(bool)> hold) {
  auto* o = sibling.Get();
  if (!o || (skipWhenActive && o->activeSelf())) co_return;
  hold(true);
  // Activation comes before the message so that a sibling waking for the first time can register
  // its handler in Awake, as the thrower does.
  o->SetActive(true);
  o->BroadcastMessage(message, {}, engine::SendMessageOptions::DontRequireReceiver);
  auto* anim = o->GetComponent<engine::Animation>();
  co_await engine::WaitSeconds(anim ? Length(anim->clip) : 0);
  hold(false);
  if (auto* again = sibling.Get()) again->SetActive(false);
}

}  // namespace ferrox::combat
