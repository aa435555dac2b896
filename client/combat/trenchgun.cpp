/*
 * Fires and reloads a pump-action gun through two coroutines. Firing starts a routine that shoots
 * and, if shells remain, pumps and throws out the case; reloading loops shell by shell until the
 * magazine is full or the reserve is gone. Both steer by the ammunition counts of the base class,
 * and their waits follow the lengths of the clips they play.
 */
#include "client/combat/trenchgun.h"

#include "client/combat/weapon_rig.h"

namespace ferrox::combat {

namespace {

FirearmRules TrenchgunRules() {
  FirearmRules r;
  r.spread = FirearmRules::Spread::AfterFov;
  r.retractExcludesStances = false;
  r.crosshairAfterReadying = false;
  return r;
}

}  // namespace

trenchgun::trenchgun() : Cloneable(TrenchgunRules()) { speed = 1; }

void trenchgun::OnCloned(const engine::CloneMap& map) {
  firearm::OnCloned(map);
  handshell = map.Map(handshell);
}

void trenchgun::HideParts() { Show(handshell, false); }

void trenchgun::fire() {
  if (Animating()) return;
  Kick(-0.05f, -0.01f);
  Recoil();
  StartCoroutine(setfire());
  if (currentammo <= 0) reload();
}

void trenchgun::Shot() {
  StartCoroutine(flashthemuzzle());
  ShootRays(muzzle);
  PlayShotSound(fireAudioSource.Get(), 0.1f);
  PlayAnim(fireAnim);
  currentammo -= 1;
}

engine::Routine trenchgun::setfire() {
  // The count is tested before Shot lowers it, so 2 loaded means one is left to pump in, while 1
  // goes to the shot without a pump.
  if (currentammo >= 2) {
    Shot();
    co_await engine::WaitSeconds(Length(fireAnim));
    PlayHandling(pumpSound);
    PlayAnim(pumpAnim);
    StartCoroutine(ejectshell(shellejectdelay));
    co_await engine::WaitSeconds(Length(pumpAnim));
    co_return;
  }
  if (currentammo <= 0) reload();
  Shot();  // the last shell: no pump after it
  co_await engine::WaitSeconds(Length(fireAnim));
}

void trenchgun::reload() {
  if (Animating() || !canreload || isreloading) return;
  // Emptiness is passed by value, so the waits and the closing clip keep to the state at the
  // start, whatever the loop has loaded since.
  StartCoroutine(setreload(currentammo == 0));
}

engine::Routine trenchgun::setreload(bool fromEmpty) {
  BeginReload();
  PlayAnim(toreloadAnim);
  co_await engine::WaitSeconds(Length(toreloadAnim));
  // Each pair adds up to 1, so a shell takes exactly one clip length. With a clip of 1 s, an empty
  // gun hides the hand's shell and loads it at 0.4 s, then waits 0.6 s.
  const float before = fromEmpty ? 0.4f : 0.3f;
  const float after = fromEmpty ? 0.6f : 0.7f;
  while (currentammo != clipSize && ammo > 0) {
    PlayAnim(reloadonceAnim);
    PlaySound(reloadonceSound);
    Show(handshell, true);
    co_await engine::WaitSeconds(before * Length(reloadonceAnim));
    Show(handshell, false);
    LoadOne();
    co_await engine::WaitSeconds(after * Length(reloadonceAnim));
    Show(handshell, false);
  }
  if (fromEmpty) {
    PlaySound(reloadlast2Sound);
    PlayAnim(reloadlast2Anim);
    StartCoroutine(ejectshell(shellejectdelay + 0.1f));
    co_await engine::WaitSeconds(Length(reloadlast2Anim));
  } else {
    PlayAnim(reloadlastAnim);
    co_await engine::WaitSeconds(Length(reloadlastAnim));
  }
  FinishReload();
}

}  // namespace ferrox::combat
