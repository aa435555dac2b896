/*
 * Fires two pistols alternately on top of the shared firearm behaviour, which it tunes through a
 * rule set passed to the base constructor. One flag, fireleft, selects the muzzle, sound,
 * animation and shell port. It is true once the left pistol has fired, meaning the right one is
 * next.
 */
#include "client/combat/akimboshooter.h"

namespace ferrox::combat {

namespace {

FirearmRules AkimboRules() {
  FirearmRules r;
  r.spread = FirearmRules::Spread::BeforeFov;
  r.throwAndMeleeNeedCanfire = true;
  r.crosshairWhileAiming = true;
  r.crosshairAfterReadying = false;
  r.retractResetsFov = true;
  return r;
}

}  // namespace

akimboshooter::akimboshooter() : Cloneable(AkimboRules()) { speed = 1; }

void akimboshooter::OnCloned(const engine::CloneMap& map) {
  firearm::OnCloned(map);
  for (auto* h : {&shellPos1, &shellPos2, &muzzleLeft, &muzzlesmokeleft, &muzzleRight, &muzzlesmokeright})
    *h = map.Map(*h);
  // An unset source is left alone; only a live one is passed through the map.
  if (auto* a = fireAudioSource1.Get()) fireAudioSource1 = map.Map(a);
  if (auto* a = fireAudioSource2.Get()) fireAudioSource2 = map.Map(a);
}

void akimboshooter::StopSources() {
  if (auto* a = myAudioSource.Get()) a->Stop();
  if (auto* a = fireAudioSource1.Get()) a->Stop();
  if (auto* a = fireAudioSource2.Get()) a->Stop();
}

engine::Routine akimboshooter::flashthemuzzle() {
  // This is a plain function, so the side is chosen at the call and not when the routine later
  // runs.
  return fireleft ? flash(muzzlesmokeright, muzzleRight) : flash(muzzlesmokeleft, muzzleLeft);
}

void akimboshooter::fire() {
  // Checked before any effect, so a refused call costs no round and leaves the turn as it was.
  if (Animating()) return;
  Kick(-0.05f, -0.01f);
  Recoil();
  StartCoroutine(ejectshell(shellejectdelay));
  StartCoroutine(flashthemuzzle());
  if (fireleft) {
    ShootRays(muzzleRight);
    PlayShotSound(fireAudioSource2.Get(), 0.1f);
    PlayAnim(fireAnim2, fireAnimSpeed);
    fireleft = false;
  } else {
    ShootRays(muzzleLeft);
    PlayShotSound(fireAudioSource1.Get(), 0.1f);
    PlayAnim(fireAnim1, fireAnimSpeed);
    fireleft = true;
  }
  currentammo -= 1;
  // The shot that empties the magazine starts the reload itself.
  if (currentammo <= 0) reload();
}

void akimboshooter::reload() { ReloadWhole(reloadAnim, 0.5f); }

}  // namespace ferrox::combat
