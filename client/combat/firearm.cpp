/*
 * Drives a firearm frame by frame and leaves the shot itself and the choice of reload to derived
 * classes. Update eases the cameras, lets Stance pick a pose and set canfire, then deals with an
 * empty magazine and fires last, so that a canfire cleared on the way stops the shot. Reloads,
 * shell ejection and the flash are routines that run beside Update and share state with it through
 * flags such as isreloading and canaim. Awake has to find the components before Start fixes the
 * capacity and calls onstart, which also resets flags left behind by a routine that was cut off.
 */
#include "client/combat/firearm.h"

#include "client/combat/neighbours.h"
#include "client/combat/playercontroller.h"
#include "client/combat/rayshooter.h"
#include "client/combat/weapon_rig.h"
#include "client/combat/weaponinventory.h"
#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/particle_system.h"
#include "engine/runtime/time.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

namespace {

// Tests the low bound first, as the refill's arithmetic relies on.
int ClampLowFirst(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

// The low bound can lie above the high one, which std::clamp does not allow. With capacity 20, 5
// rounds left and 12 in reserve the bounds are 15 and 12: the magazine gets 12 and the reserve
// drops to 0. With 100 in reserve the magazine gets 20 and the reserve 80, so the 5 old rounds are
// lost.
Refilled RefillMagazine(int clipSize, int old, int reserve) {
  return {ClampLowFirst(clipSize, clipSize - old, reserve), reserve - ClampLowFirst(clipSize, clipSize, reserve)};
}

void firearm::OnCloned(const engine::CloneMap& map) {
  for (auto* h :
       {&shell, &shellPos, &muzzlesmoke, &muzzle, &meleeweapon, &recoilCamera, &grenadethrower, &rayfirer, &player})
    *h = map.Map(*h);
  if (auto* a = myAudioSource.Get()) myAudioSource = map.Map(a);
  if (auto* a = fireAudioSource.Get()) fireAudioSource = map.Map(a);
  if (auto* c = weaponcamera.Get()) weaponcamera = map.Map(c);
  // These are lookups, not authored references: cleared here so that the copy finds its own in
  // Awake, and its inventory in onstart, instead of using those of the object it was cloned from.
  weaponfirer = {};
  playercontrol = {};
  inventory = {};
  cameracontroller = {};
  myanimation = {};
}

void firearm::Awake() {
  if (rules_.spread != FirearmRules::Spread::None)
    if (auto* o = rayfirer.Get()) weaponfirer = o->GetComponent<rayshooter>();
  if (auto* o = player.Get()) playercontrol = o->GetComponent<playercontroller>();
  myanimation = GetComponent<engine::Animation>();
  if (auto* o = recoilCamera.Get()) cameracontroller = o->GetComponent<camerapitch>();
  RegisterMessage("doRetract", [this](const engine::ParamArr&) {
    PlayAnim(hideAnim);
    if (rules_.retractResetsFov) {
      nextField = normalFOV;
      weaponnextfield = weaponnormalFOV;
    }
  });
  RegisterMessage("doNormal", [this](const engine::ParamArr&) { onstart(); });
  RegisterMessage("pickAmmo", [this](const engine::ParamArr& a) {
    // The argument replaces the reserve and is not added to it, so the sender passes the new
    // total.
    if (!a.empty()) ammo = a[0].AsInt(ammo);
  });
}

void firearm::Start() {
  // The starting magazine defines the capacity, so any value set in clipSize before is
  // overwritten. This comes before onstart, since a reload started there refills up to clipSize.
  clipSize = currentammo;
  nextField = normalFOV;
  weaponnextfield = weaponnormalFOV;
  if (auto* a = myanimation.Get()) a->Stop();
  onstart();
}

void firearm::StopSources() {
  if (auto* a = myAudioSource.Get()) a->Stop();
  if (auto* a = fireAudioSource.Get()) a->Stop();
}

// In Update this runs ahead of Stance, so a spread changed by aiming reaches the ray shooter one
// frame later. Under WhenReadied only onstart hands the value over.
void firearm::HandSpread() {
  if (auto* r = weaponfirer.Get()) r->inaccuracy = inaccuracy;
}

void firearm::onstart() {
  HideParts();
  StopSources();
  if (rules_.spread != FirearmRules::Spread::None)
    HandShooter(weaponfirer, rayfirer, {inaccuracy, damage, range, force, projectilecount});
  // The reserve is announced only when the inventory is first found; later readyings keep the
  // handle and skip this.
  if (!inventory.Get())
    if (auto* o = player.Get())
      if ((inventory = o->GetComponent<weaponinventory>()).Get()) inventory->InitCurrentWeaponAmmo(ammo);
  auto* inv = inventory.Get();
  if (inv) inv->showAIM(false);
  // A clip still playing would make reload() refuse the restart further down.
  if (auto* a = myanimation.Get()) a->Stop();
  // A melee or throw whose routine died with the object would keep the
  // weapon retracted for good.
  if (retract) {
    retract = false;
    canaim = canfire = true;
    Show(meleeweapon, false);
    Show(grenadethrower, false);
  }
  if (isreloading) {
    // The routine that held these died when the weapon was put away: release
    // what it held and start the reload over.
    FinishReload();
    // reload() also refuses while canreload is off or isreloading is on, so both are put right
    // before the call. The return then skips the ready sound and clip, which would replace those
    // of the reload.
    canreload = true;
    reload();
    return;
  }
  ReadyParts();
  PlaySound(readySound);
  PlayAnim(readyAnim);
  canaim = canfire = true;
  if (inv && rules_.crosshairAfterReadying) inv->showAIM(true);
}

void firearm::Update() {
  const float dt = engine::Time::deltaTime();
  auto* inv = inventory.Get();
  if (rules_.reloadButton && engine::Input::GetButton("Reload") && clipSize != currentammo && ammo > 0) reload();
  const float step = speed * dt;
  if (rules_.spread == FirearmRules::Spread::BeforeFov) HandSpread();
  EaseFieldsOfView(nextField, weaponcamera.Get(), weaponnextfield, dt);
  if (rules_.spread == FirearmRules::Spread::AfterFov) HandSpread();
  if (inv) inv->currentammo = currentammo;
  const bool gate = !rules_.throwAndMeleeNeedCanfire || canfire;
  // The time of the last throw is kept in the inventory, not in the weapon, and at least one
  // second must pass before the next throw.
  if (inv && gate && engine::Input::GetButton("ThrowGrenade") && !Animating() && inv->grenade > 0 &&
      engine::Time::timeSinceLevelLoad() > inv->lastGrenadeThrow + 1) {
    inv->lastGrenadeThrow = engine::Time::timeSinceLevelLoad();
    StartCoroutine(RunSibling(grenadethrower, "throwstuff", false, [this](bool on) { HoldForSibling(on); }));
  }
  if (gate && engine::Input::GetButton("Melee") && !Animating())
    StartCoroutine(RunSibling(meleeweapon, "melee", true, [this](bool on) { HoldForSibling(on); }));
  Stance(step);
  TurnTowards(transform(), wantedrotation, 3 * step);
  AfterRotation();
  // Must follow Stance, which sets canfire again in the hip and aiming poses; EmptyMagazine clears
  // it afterwards so that the check below blocks the shot.
  if (currentammo <= 0) EmptyMagazine();
  if (isreloading || !canfire) {
    if (inv) inv->showAIM(false);
    return;
  }
  if (inv) inv->showAIM(rules_.crosshairWhileAiming || weaponnextfield != weaponaimFOV);
  if (Held("Fire1")) fire();
}

// Picks one pose per frame, in the order retracted, running, aiming, hip. It only sets targets for
// the fields of view and the rotation, which Update eases towards, while the position moves here
// by at most a step.
void firearm::Stance(float step) {
  const auto* pc = playercontrol.Get();
  const bool running = pc && pc->running;
  if (retract) {
    canaim = canfire = false;
    MoveTowards(transform(), retractPos, 2 * step);
    nextField = normalFOV;
    weaponnextfield = weaponnormalFOV;
    // Without this rule control falls through to the hip branch even while running, because the
    // running branch tests retract and canaim was just cleared.
    if (rules_.retractExcludesStances) return;
  }
  if (running && !retract) {
    canfire = false;
    MoveTowards(transform(), runposition, step);
    wantedrotation = {runXrotation, runYrotation, 0};
    nextField = normalFOV;
    weaponnextfield = weaponnormalFOV;
    return;
  }
  canfire = true;
  wantedrotation = Vec3{0};
  if (Held("Aim") && canaim && !running) {
    if (rules_.aimChangesSpread) inaccuracy = spreadAim;
    MoveTowards(transform(), aimposition, step);
    recoil = 1;
    nextField = aimFOV;
    weaponnextfield = weaponaimFOV;
  } else {
    if (rules_.aimChangesSpread) inaccuracy = spreadNormal;
    MoveTowards(transform(), normalposition, step);
    recoil = 5;
    nextField = normalFOV;
    weaponnextfield = weaponnormalFOV;
  }
}

// Handed to RunSibling as the callback that holds the weapon back during a throw or melee and
// releases it afterwards. Without the canfire rule, Stance alone gives canfire back once retract
// is off.
void firearm::HoldForSibling(bool on) {
  retract = on;
  if (!on) canaim = true;
  if (rules_.throwAndMeleeNeedCanfire) canfire = !on;
}

void firearm::EmptyMagazine() {
  if (ammo > 0) {
    reload();  // refused while an animation plays; retried next frame
    return;
  }
  // With the trigger held, the click starts again only once the handling source has gone silent.
  // canreload stays off just for the frame that starts a click; releasing the trigger or a sound
  // still playing turns it on.
  canfire = canreload = false;
  auto* a = myAudioSource.Get();
  if (!Held("Fire1"))
    canreload = true;
  else if (a && a->isPlaying())
    canreload = true;
  else
    PlaySound(emptySound);
}

bool firearm::Animating() const {
  auto* a = myanimation.Get();
  return a && a->isPlaying();
}

void firearm::PlayAnim(const Clip& c, float playbackSpeed) {
  auto* a = myanimation.Get();
  if (!a || !c) return;
  a->Play(c);
  // The speed is written on each play, so a clip once played faster does not keep that speed when
  // played with the default.
  if (auto* st = a->state(c->name)) st->speed = playbackSpeed;
}

void firearm::PlaySound(const Sound& s) {
  auto* a = myAudioSource.Get();
  if (!a || !s) return;
  a->clip = s;
  a->loop = false;
  a->SetVolume(1);
  a->Play();
}

void firearm::PlayHandling(const Sound& s) {
  if (auto* a = myAudioSource.Get()) {
    a->clip = s;
    a->Play();
  }
}

void firearm::PlayShotSound(engine::AudioSource* source, float pitchSpread) {
  if (!source) return;
  source->clip = fireSound;
  // A spread of 0.2 gives pitches from 0.9 up to 1.1, so repeated shots do not sound identical.
  source->SetPitch(0.9f + pitchSpread * Uniform(0, 1));
  source->Play();
}

// Nothing here undoes the offset; the movement towards the pose in Stance draws the model back
// over the next frames.
void firearm::Kick(float lo, float hi) {
  Vec3 p = transform().localPosition();
  p.z += Uniform(lo, hi);
  transform().SetLocalPosition(p);
}

// With a frame time of 0.02 s the hip value 5 adds 2 degrees of pitch and the aiming value 1 adds
// 0.4.
void firearm::Recoil() {
  if (auto* cp = cameracontroller.Get()) cp->rotationY += recoil * 20 * engine::Time::deltaTime();
}

void firearm::ShootRays(engine::GameObjectHandle from) {
  auto* r = weaponfirer.Get();
  if (!r) return;
  r->SetMuzzle(from.Get() ? &from.Get()->transform() : nullptr);
  r->fire();
}

void firearm::BeginReload() {
  if (auto* pc = playercontrol.Get()) pc->canclimb = false;
  if (auto* inv = inventory.Get()) inv->canswitch = false;
  isreloading = true;
  canaim = false;
}

// Checks neither the reserve nor the capacity, so the caller must make sure that a round is left
// and that there is room for it.
void firearm::LoadOne() {
  ammo -= 1;
  currentammo += 1;
  if (auto* inv = inventory.Get()) inv->UpdateCurrentWeaponAmmo(ammo);
}

void firearm::Refill(int old) {
  const Refilled r = RefillMagazine(clipSize, old, ammo);
  currentammo = r.magazine;
  ammo = r.reserve;
  if (auto* inv = inventory.Get()) inv->UpdateCurrentWeaponAmmo(ammo);
}

void firearm::FinishReload() {
  isreloading = false;
  canaim = true;
  if (auto* inv = inventory.Get()) inv->canswitch = true;
  if (auto* pc = playercontrol.Get()) pc->canclimb = true;
}

void firearm::ReloadWhole(const Clip& clip, float first) {
  if (Animating() || !canreload || isreloading) return;
  StartCoroutine(setreloadwhole(Length(clip), first));
  PlaySound(reloadSound);
  PlayAnim(clip);
}

// For a clip of 2 s and a first of 0.35 the refill comes after 0.7 s and the weapon is released
// 1.3 s later. The counts change only at the refill, so a reload cut off before it costs no
// ammunition.
engine::Routine firearm::setreloadwhole(float length, float first) {
  BeginReload();
  const int old = currentammo;
  co_await engine::WaitSeconds(length * first);
  Refill(old);
  co_await engine::WaitSeconds(length * (1 - first));
  FinishReload();
}

engine::Routine firearm::ejectshell(float delay) {
  co_await engine::WaitSeconds(delay);
  auto* tmpl = shell.Get();
  auto* at = ShellPort();
  if (!tmpl || !at) co_return;
  engine::GameObject& spent = engine::Instantiate(*tmpl, at->transform().position(), at->transform().rotation());
  spent.SetActive(true);
  // The case may be destroyed during the wait for the next frame, so it is held by handle and
  // looked up again instead of keeping the reference.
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

engine::Routine firearm::flashthemuzzle() { return flash(muzzlesmoke, muzzle); }

engine::Routine firearm::flash(engine::GameObjectHandle smoke, engine::GameObjectHandle flashObject) {
  if (auto* o = smoke.Get())
    if (auto* ps = o->GetComponent<engine::ParticleSystem>()) ps->Emit(1);
  // A random roll about z makes successive flashes look different.
  if (auto* m = flashObject.Get()) m->transform().SetLocalEulerAngles({0, 0, Uniform(0, 360)});
  Show(flashObject, true);
  co_await engine::WaitSeconds(0.05f);
  Show(flashObject, false);
}

// The generator starts from a fixed seed, so a weapon repeats the same sequence of values unless
// SeedRandom is called.
float firearm::Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }

}  // namespace ferrox::combat
