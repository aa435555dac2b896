#include "client/combat/mg42shooter.h"

#include <algorithm>

#include "client/combat/weapon_rig.h"
#include "engine/input/input.h"

namespace ferrox::combat {

namespace {

FirearmRules Mg42Rules() {
  FirearmRules r;
  r.aimChangesSpread = false;
  r.throwAndMeleeNeedCanfire = true;
  r.retractResetsFov = true;
  return r;
}

}  // namespace

MG42Shooter::MG42Shooter() : Cloneable(Mg42Rules()) {
  speed = 1;
  recoil = 5;
}

void MG42Shooter::OnCloned(const engine::CloneMap& map) {
  firearm::OnCloned(map);
  for (auto* h : {&bullet1, &bullet2, &bullet3, &bullet4, &bullet5, &nextbullet}) *h = map.Map(*h);
}

void MG42Shooter::AfterRotation() {
  const engine::GameObjectHandle belt[] = {bullet1, bullet2, bullet3, bullet4, bullet5};
  if (currentammo >= 5) {
    for (auto h : belt) Show(h, true);
    nextbullet = {};
    return;
  }
  if (currentammo == 4) return;  // the belt is left as it was
  // n = 1..3 left: the cartridges from n + 2 on are gone and n + 1 feeds
  // next; an empty belt shows none and bullet1 feeds next.
  const int n = std::max(currentammo, 0);
  for (int i = n == 0 ? 0 : n + 1; i < 5; ++i) Show(belt[i], false);
  nextbullet = belt[n == 0 ? 0 : n];
}

void MG42Shooter::EmptyMagazine() {
  if (ammo > 0) {
    reload();
    return;
  }
  canfire = canreload = false;
  auto* a = myAudioSource.Get();
  // The button alone: the trigger's axis does not click an empty gun.
  if (engine::Input::GetButton("Fire1") && !(a && a->isPlaying()))
    PlaySound(emptySound);
  else
    canreload = true;
}

void MG42Shooter::fire() {
  if (Animating()) {
    Show(nextbullet, true);
    return;
  }
  Show(nextbullet, false);
  Kick(-0.05f, 0.05f);
  StartCoroutine(flashthemuzzle());
  Recoil();
  ShootRays(muzzle);
  PlayShotSound(fireAudioSource.Get(), 0.2f);
  PlayAnim(fireAnim, fireAnimSpeed);
  currentammo -= 1;
  StartCoroutine(ejectshell(shellejectdelay));
  if (currentammo <= 0) reload();
}

void MG42Shooter::reload() {
  const bool shortOne = currentammo >= 1 && currentammo <= 3;
  ReloadWhole(shortOne ? reload2Anim : reloadAnim, 0.35f);
}

}  // namespace ferrox::combat
