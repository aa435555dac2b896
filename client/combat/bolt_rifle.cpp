/*
 * Fires a shot at once and leaves the slower work to coroutines: one spends the round and, after
 * the firing clip, either reloads or works the bolt, while another feeds a single cartridge
 * partway through its clip.
 */
#include "client/combat/bolt_rifle.h"

#include "client/combat/weapon_rig.h"

namespace ferrox::combat {

void boltrifle::fire() {
  if (Animating()) return;
  Kick(-0.05f, -0.01f);
  Recoil();
  StartCoroutine(flashthemuzzle());
  ShootRays(muzzle);
  StartCoroutine(setFire());
  if (currentammo <= 0) reload();
}

engine::Routine boltrifle::setFire() {
  PlayShotSound(fireAudioSource.Get(), 0.1f);
  PlayAnim(fireAnim, fireAnimSpeed);
  currentammo -= 1;
  // The clip's own length, whatever its playback speed.
  co_await engine::WaitSeconds(Length(fireAnim));
  // The last round skips the bolt clip and the ejected case, since the reload takes over here.
  if (currentammo <= 0) {
    reload();
    co_return;
  }
  PlayHandling(boltactionSound);
  PlayAnim(boltactionAnim);
  StartCoroutine(ejectshell(shellejectdelay));
  co_await engine::WaitSeconds(Length(boltactionAnim));
}

engine::Routine boltrifle::LoadCartridge(bool last) {
  const Clip& clip = last ? reloadLastAnim : reloadOnceAnim;
  PlaySound(last ? reloadLastSound : reloadOnceSound);
  PlayAnim(clip);
  co_await engine::WaitSeconds(0.4f * Length(clip));
  LoadOne();
  co_await engine::WaitSeconds(0.6f * Length(clip));
}

}  // namespace ferrox::combat
