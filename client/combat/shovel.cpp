/*
 * Runs the melee tool frame by frame: Update eases the cameras, moves and turns the model to its
 * rest, running or retracted pose, then reads the grenade, melee and strike controls. Readying
 * goes through onstart, reached from Start and again from the "doNormal" message. The retract flag
 * ties the parts together: the sibling routine sets it through a callback, and the next Update
 * pulls the model away and refuses strikes until it clears.
 */
#include "client/combat/shovel.h"

#include "client/combat/playercontroller.h"
#include "client/combat/rayshooter.h"
#include "client/combat/weapon_rig.h"
#include "client/combat/weaponinventory.h"
#include "engine/input/input.h"
#include "engine/runtime/time.h"

namespace ferrox::combat {

// Handles assigned as data are redirected to their counterparts in the clone. The four cleared
// ones are found again, three in Awake and the inventory in onstart, so a clone never keeps the
// source's components.
void shovel::OnCloned(const engine::CloneMap& map) {
  for (auto* h : {&player, &rayfirer, &grenadethrower, &meleeweapon}) *h = map.Map(*h);
  if (auto* a = myAudioSource.Get()) myAudioSource = map.Map(a);
  if (auto* a = fireAudioSource.Get()) fireAudioSource = map.Map(a);
  if (auto* c = weaponcamera.Get()) weaponcamera = map.Map(c);
  weaponfirer = {};
  inventory = {};
  playercontrol = {};
  myanimation = {};
}

void shovel::Awake() {
  if (auto* o = rayfirer.Get()) weaponfirer = o->GetComponent<rayshooter>();
  if (auto* o = player.Get()) playercontrol = o->GetComponent<playercontroller>();
  myanimation = GetComponent<engine::Animation>();
  RegisterMessage("doRetract", [this](const engine::ParamArr&) {
    if (auto* a = myanimation.Get(); a && hideAnim) a->Play(hideAnim);
  });
  RegisterMessage("doNormal", [this](const engine::ParamArr&) {
    retract = false;
    onstart();
  });
}

void shovel::Start() {
  if (auto* a = myanimation.Get()) a->Stop();
  onstart();
}

void shovel::onstart() {
  if (auto* a = myAudioSource.Get()) a->Stop();
  if (auto* a = fireAudioSource.Get()) a->Stop();
  retract = false;
  if (auto* a = myanimation.Get()) a->Stop();
  // A melee or throw cut short by a put-away left its sibling out.
  Show(meleeweapon, false);
  Show(grenadethrower, false);
  HandShooter(weaponfirer, rayfirer, {inaccuracy, damage, range, force, 1});
  // The −1 is added to the stored amount, not assigned, so it goes with the first lookup only.
  // From 0 it gives the −1 that blanks the ammunition label; adding it at each readying would give
  // −2, which the label would print.
  if (!inventory.Get())
    if (auto* o = player.Get())
      if ((inventory = o->GetComponent<weaponinventory>()).Get()) inventory->InitCurrentWeaponAmmo(-1);
  if (auto* inv = inventory.Get()) inv->showAIM(false);
  if (auto* a = myAudioSource.Get(); a && readySound) {
    a->clip = readySound;
    a->loop = false;
    a->Play();
  }
  if (auto* a = myanimation.Get(); a && readyAnim) a->Play(readyAnim);
  canfire = true;
}

void shovel::Update() {
  const float dt = engine::Time::deltaTime();
  const float step = speed * dt;
  auto* inv = inventory.Get();
  if (inv) inv->currentammo = 0;
  EaseFieldsOfView(normalFOV, weaponcamera.Get(), weaponnormalFOV, dt);
  if (retract) {
    canfire = false;
    MoveTowards(transform(), retractPos, 5 * dt);
  } else {
    canfire = true;
    const auto* pc = playercontrol.Get();
    if (pc && pc->running) {
      MoveTowards(transform(), runposition, step);
      wantedrotation = {runXrotation, runYrotation, 0};
    } else {
      wantedrotation = Vec3{0};
      MoveTowards(transform(), normalposition, step);
    }
  }
  // At speed 2 and 60 frames a second, step is about 0.033, so each frame covers about a tenth of
  // the remaining turn.
  TurnTowards(transform(), wantedrotation, 3 * step);
  auto hold = [this](bool on) { retract = on; };
  // The time of the last throw is kept in the inventory, not here. A throw at 10.0 s blocks
  // another until after 11.0 s.
  if (inv && engine::Input::GetButton("ThrowGrenade") && !Animating() && inv->grenade > 0 &&
      engine::Time::timeSinceLevelLoad() > inv->lastGrenadeThrow + 1) {
    inv->lastGrenadeThrow = engine::Time::timeSinceLevelLoad();
    StartCoroutine(RunSibling(grenadethrower, "throwstuff", false, hold));
  }
  if (engine::Input::GetButton("Melee") && !Animating()) StartCoroutine(RunSibling(meleeweapon, "melee", true, hold));
  if (Held("Fire1") && canfire) fire();
}

void shovel::fire() {
  if (Animating()) return;
  StartCoroutine(strike());
}

engine::Routine shovel::strike() {
  if (auto* a = fireAudioSource.Get(); a && !fireSounds.empty()) {
    // Both ends of the range are included, hence size − 1. The emptiness test above matters
    // because 0 − 1 would wrap to a huge index.
    a->clip = fireSounds[std::uniform_int_distribution<std::size_t>(0, fireSounds.size() - 1)(random_)];
    a->SetPitch(0.98f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random_));
    a->Play();
  }
  if (auto* a = myanimation.Get(); a && !fireAnims.empty()) {
    a->SetDefaultClip(fireAnims[std::uniform_int_distribution<std::size_t>(0, fireAnims.size() - 1)(random_)]);
    a->Play();
  }
  co_await engine::WaitSeconds(0.3f);
  // The handle is resolved after the wait, not before, so no raw pointer is carried across the 0.3
  // s.
  if (auto* r = weaponfirer.Get()) r->meleeFire();
}

bool shovel::Animating() const {
  auto* a = myanimation.Get();
  return a && a->isPlaying();
}

}  // namespace ferrox::combat
