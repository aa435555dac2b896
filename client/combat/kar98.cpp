#include "client/combat/kar98.h"

#include <cmath>

#include "client/combat/neighbours.h"
#include "client/combat/playercontroller.h"
#include "client/combat/rayshooter.h"
#include "client/combat/weaponinventory.h"
#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/particle_system.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

namespace {

using engine::Input;
using engine::WaitSeconds;

bool Held(const char* name) { return Input::GetButton(name) || Input::GetAxis(name) > 0.1f; }

float Length(const engine::AnimationClipPtr& c) { return c ? c->length : 0; }

// Tests the low bound first, as the refill's arithmetic relies on.
int ClampLowFirst(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

void Show(engine::GameObjectHandle h, bool on) {
  if (auto* o = h.Get())
    if (o->activeSelf() != on) o->SetActive(on);
}

}  // namespace

Refilled RefillMagazine(int clipSize, int old, int reserve) {
  return {ClampLowFirst(clipSize, clipSize - old, reserve), reserve - ClampLowFirst(clipSize, clipSize, reserve)};
}

void Kar98::OnCloned(const engine::CloneMap& map) {
  for (auto* h : {&shell, &shellPos, &muzzlesmoke, &muzzle, &clipShell, &meleeweapon, &recoilCamera, &grenadethrower,
                  &rayfirer, &player})
    *h = map.Map(*h);
  if (auto* a = myAudioSource.Get()) myAudioSource = map.Map(a);
  if (auto* a = fireAudioSource.Get()) fireAudioSource = map.Map(a);
  if (auto* c = weaponcamera.Get()) weaponcamera = map.Map(c);
  weaponfirer = {};
  playercontrol = {};
  inventory = {};
  cameracontroller = {};
  myanimation = {};
}

void Kar98::Awake() {
  if (auto* o = rayfirer.Get()) weaponfirer = o->GetComponent<rayshooter>();
  if (auto* o = player.Get()) playercontrol = o->GetComponent<playercontroller>();
  myanimation = GetComponent<engine::Animation>();
  if (auto* o = recoilCamera.Get()) cameracontroller = o->GetComponent<camerapitch>();
  RegisterMessage("doRetract", [this](const engine::ParamArr&) { PlayAnim(hideAnim); });
  RegisterMessage("doNormal", [this](const engine::ParamArr&) { onstart(); });
  RegisterMessage("pickAmmo", [this](const engine::ParamArr& a) {
    if (!a.empty()) ammo = a[0].AsInt(ammo);
  });
}

void Kar98::Start() {
  clipSize = currentammo;
  nextField = normalFOV;
  weaponnextfield = weaponnormalFOV;
  if (auto* a = myanimation.Get()) a->Stop();
  onstart();
}

void Kar98::onstart() {
  if (auto* a = myAudioSource.Get()) a->Stop();
  if (auto* a = fireAudioSource.Get()) a->Stop();
  if (!weaponfirer.Get())
    if (auto* o = rayfirer.Get()) weaponfirer = o->GetComponent<rayshooter>();
  if (auto* r = weaponfirer.Get()) {
    r->inaccuracy = inaccuracy;
    r->damage = damage;
    r->range = range;
    r->force = force;
    r->projectilecount = projectilecount;
  }
  if (!inventory.Get())
    if (auto* o = player.Get())
      if ((inventory = o->GetComponent<weaponinventory>()).Get()) inventory->InitCurrentWeaponAmmo(ammo);
  auto* inv = inventory.Get();
  if (inv) inv->showAIM(false);
  if (auto* a = myanimation.Get()) a->Stop();
  if (isreloading) {
    // The routine that held these died when the rifle was put away: release
    // what it held and start the reload over.
    FinishReload();
    canreload = true;
    reload();
    return;
  }
  Show(clipShell, true);
  PlaySound(readySound);
  PlayAnim(readyAnim);
  canaim = canfire = true;
  if (inv) inv->showAIM(true);
}

void Kar98::Update() {
  const float dt = engine::Time::deltaTime();
  auto* inv = inventory.Get();
  auto* pc = playercontrol.Get();
  // 1.
  if (Input::GetButton("Reload") && clipSize != currentammo && ammo > 0) reload();
  // 2-3.
  const float step = speed * dt;
  if (auto* cam = engine::Camera::main()) cam->fieldOfView += (nextField - cam->fieldOfView) * std::min(1.0f, 2 * dt);
  if (auto* cam = weaponcamera.Get()) cam->fieldOfView += (weaponnextfield - cam->fieldOfView) * std::min(1.0f, 2 * dt);
  // 4.
  if (inv) inv->currentammo = currentammo;
  // 5-6.
  if (inv && Input::GetButton("ThrowGrenade") && !Animating() && inv->grenade > 0 &&
      engine::Time::timeSinceLevelLoad() > inv->lastGrenadeThrow + 1) {
    inv->lastGrenadeThrow = engine::Time::timeSinceLevelLoad();
    StartCoroutine(setThrowGrenade());
  }
  if (Input::GetButton("Melee") && !Animating()) StartCoroutine(setMelee());
  // 7. Stance.
  const bool running = pc && pc->running;
  if (retract) {
    canaim = canfire = false;
    MoveModel(retractPos, 2 * step);
    nextField = normalFOV;
    weaponnextfield = weaponnormalFOV;
  } else if (running) {
    canfire = false;
    MoveModel(runposition, step);
    wantedrotation = {runXrotation, runYrotation, 0};
    nextField = normalFOV;
    weaponnextfield = weaponnormalFOV;
  } else {
    canfire = true;
    wantedrotation = Vec3{0};
    if (Held("Aim") && canaim) {
      inaccuracy = spreadAim;
      MoveModel(aimposition, step);
      recoil = 1;
      nextField = aimFOV;
      weaponnextfield = weaponaimFOV;
    } else {
      inaccuracy = spreadNormal;
      MoveModel(normalposition, step);
      recoil = 5;
      nextField = normalFOV;
      weaponnextfield = weaponnormalFOV;
    }
  }
  // 8.
  transform().SetLocalRotation(glm::normalize(
      glm::lerp(transform().localRotation(), engine::math::Euler(wantedrotation), std::min(1.0f, 3 * step))));
  // 9. Empty magazine.
  if (currentammo <= 0) {
    if (ammo <= 0) {
      canfire = canreload = false;
      auto* a = myAudioSource.Get();
      if (!Held("Fire1"))
        canreload = true;
      else if (a && a->isPlaying())
        canreload = true;
      else
        PlaySound(emptySound);
    } else {
      reload();
    }
  }
  // 10.
  if (isreloading || !canfire) {
    if (inv) inv->showAIM(false);
    return;
  }
  if (inv) inv->showAIM(weaponnextfield != weaponaimFOV);
  if (Held("Fire1")) fire();
}

void Kar98::fire() {
  if (Animating()) return;
  Vec3 p = transform().localPosition();
  p.z += Uniform(-0.05f, -0.01f);
  transform().SetLocalPosition(p);
  if (auto* cp = cameracontroller.Get()) cp->rotationY += recoil * 20 * engine::Time::deltaTime();
  StartCoroutine(flashthemuzzle());
  if (auto* r = weaponfirer.Get()) {
    r->SetMuzzle(muzzle.Get() ? &muzzle.Get()->transform() : nullptr);
    r->fire();
  }
  StartCoroutine(setFire());
  if (currentammo <= 0) reload();
}

engine::Routine Kar98::setFire() {
  if (auto* a = fireAudioSource.Get()) {
    a->clip = fireSound;
    a->SetPitch(0.9f + 0.1f * Uniform(0, 1));
    a->Play();
  }
  PlayAnim(fireAnim, fireAnimSpeed);
  currentammo -= 1;
  co_await WaitSeconds(Length(fireAnim));
  if (currentammo <= 0) {
    reload();
    co_return;
  }
  if (auto* a = myAudioSource.Get()) {
    a->clip = boltactionSound;
    a->Play();
  }
  PlayAnim(boltactionAnim);
  StartCoroutine(ejectshell(shellejectdelay));
  co_await WaitSeconds(Length(boltactionAnim));
}

void Kar98::reload() {
  if (Animating() || !canreload || isreloading) return;
  const float length = Length(reloadAnim);
  StartCoroutine(setreload(length));
  StartCoroutine(hideClip(length * 0.3f));
}

engine::Routine Kar98::hideClip(float length) {
  Show(clipShell, false);
  co_await WaitSeconds(length);
  Show(clipShell, true);
}

engine::Routine Kar98::setreload(float length) {
  if (auto* pc = playercontrol.Get()) pc->canclimb = false;
  if (auto* inv = inventory.Get()) inv->canswitch = false;
  isreloading = true;
  canaim = false;
  const int old = currentammo;
  if (old <= 0) {
    PlaySound(reloadSound);
    PlayAnim(reloadAnim);
    StartCoroutine(ejectshell(shellejectdelay));
    co_await WaitSeconds(length * 0.5f);
    Refill(old);
    co_await WaitSeconds(length * 0.5f);
  } else {
    PlayAnim(toReloadAnim);
    PlaySound(toReloadSound);
    co_await WaitSeconds(Length(toReloadAnim));
    for (;;) {
      const bool last = currentammo == clipSize - 1 || ammo <= 1;
      const Clip& clip = last ? reloadLastAnim : reloadOnceAnim;
      PlaySound(last ? reloadLastSound : reloadOnceSound);
      PlayAnim(clip);
      co_await WaitSeconds(0.4f * Length(clip));
      LoadOne();
      co_await WaitSeconds(0.6f * Length(clip));
      if (last) break;
    }
  }
  FinishReload();
}

void Kar98::LoadOne() {
  ammo -= 1;
  currentammo += 1;
  if (auto* inv = inventory.Get()) inv->UpdateCurrentWeaponAmmo(ammo);
}

void Kar98::Refill(int old) {
  const Refilled r = RefillMagazine(clipSize, old, ammo);
  currentammo = r.magazine;
  ammo = r.reserve;
  if (auto* inv = inventory.Get()) inv->UpdateCurrentWeaponAmmo(ammo);
}

void Kar98::FinishReload() {
  isreloading = false;
  canaim = true;
  if (auto* inv = inventory.Get()) inv->canswitch = true;
  if (auto* pc = playercontrol.Get()) pc->canclimb = true;
}

engine::Routine Kar98::ejectshell(float delay) {
  co_await WaitSeconds(delay);
  auto* tmpl = shell.Get();
  auto* at = shellPos.Get();
  if (!tmpl || !at) co_return;
  engine::GameObject& spent = engine::Instantiate(*tmpl, at->transform().position(), at->transform().rotation());
  spent.SetActive(true);
  const engine::GameObjectHandle h = spent.handle();
  co_await engine::NextFrame();
  auto* o = h.Get();
  if (!o) co_return;
  if (auto* body = o->GetComponent<engine::Rigidbody>()) {
    body->AddRelativeForce({30, 80, 0});
    body->AddRelativeTorque({500, 20, 800});
  }
  o->transform().SetRotation(transform().localRotation() * engine::math::Euler(0, Uniform(-90, 90), 0));
}

engine::Routine Kar98::flashthemuzzle() {
  if (auto* o = muzzlesmoke.Get())
    if (auto* ps = o->GetComponent<engine::ParticleSystem>()) ps->Emit(1);
  const engine::GameObjectHandle flash = muzzle;
  if (auto* m = flash.Get()) m->transform().SetLocalEulerAngles({0, 0, Uniform(0, 360)});
  Show(flash, true);
  co_await WaitSeconds(0.05f);
  Show(flash, false);
}

engine::Routine Kar98::setMelee() {
  auto* m = meleeweapon.Get();
  if (!m || m->activeSelf()) co_return;
  retract = true;
  m->SetActive(true);
  m->BroadcastMessage("melee", {}, engine::SendMessageOptions::DontRequireReceiver);
  auto* anim = m->GetComponent<engine::Animation>();
  co_await WaitSeconds(anim ? Length(anim->clip) : 0);
  retract = false;
  canaim = true;
  if (auto* again = meleeweapon.Get()) again->SetActive(false);
}

engine::Routine Kar98::setThrowGrenade() {
  auto* t = grenadethrower.Get();
  if (!t) co_return;
  retract = true;
  t->SetActive(true);
  t->BroadcastMessage("throwstuff", {}, engine::SendMessageOptions::DontRequireReceiver);
  auto* anim = t->GetComponent<engine::Animation>();
  co_await WaitSeconds(anim ? Length(anim->clip) : 0);
  retract = false;
  canaim = true;
  if (auto* again = grenadethrower.Get()) again->SetActive(false);
}

bool Kar98::Animating() const {
  auto* a = myanimation.Get();
  return a && a->isPlaying();
}

void Kar98::PlayAnim(const Clip& c, float playbackSpeed) {
  auto* a = myanimation.Get();
  if (!a || !c) return;
  a->Play(c);
  if (auto* st = a->state(c->name)) st->speed = playbackSpeed;
}

void Kar98::PlaySound(const Sound& s) {
  auto* a = myAudioSource.Get();
  if (!a || !s) return;
  a->clip = s;
  a->loop = false;
  a->SetVolume(1);
  a->Play();
}

void Kar98::MoveModel(Vec3 target, float maxStep) {
  const Vec3 p = transform().localPosition();
  const Vec3 d = target - p;
  const float len = glm::length(d);
  transform().SetLocalPosition(len <= maxStep || len < 1e-6f ? target : p + d / len * maxStep);
}

float Kar98::Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }

}  // namespace ferrox::combat
