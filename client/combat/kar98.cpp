/*
 * Reloads a rifle in one of two ways, chosen by whether rounds remain, while a second routine
 * hides the clip model for the first 30% of the reload clip's length.
 */
#include "client/combat/kar98.h"

#include "client/combat/weapon_rig.h"

namespace ferrox::combat {

void Kar98::OnCloned(const engine::CloneMap& map) {
  firearm::OnCloned(map);
  clipShell = map.Map(clipShell);
}

// Also brings the clip back if hideClip died halfway.
void Kar98::ReadyParts() { Show(clipShell, true); }

void Kar98::reload() {
  if (Animating() || !canreload || isreloading) return;
  const float length = Length(reloadAnim);
  StartCoroutine(setreload(length));
  StartCoroutine(hideClip(length * 0.3f));
}

engine::Routine Kar98::hideClip(float length) {
  Show(clipShell, false);
  co_await engine::WaitSeconds(length);
  Show(clipShell, true);
}

engine::Routine Kar98::setreload(float length) {
  BeginReload();
  const int old = currentammo;
  if (old <= 0) {
    PlaySound(reloadSound);
    PlayAnim(reloadAnim);
    StartCoroutine(ejectshell(shellejectdelay));
    co_await engine::WaitSeconds(length * 0.5f);
    Refill(old);
    co_await engine::WaitSeconds(length * 0.5f);
  } else {
    PlayAnim(toReloadAnim);
    PlaySound(toReloadSound);
    co_await engine::WaitSeconds(Length(toReloadAnim));
    for (;;) {
      // Decided before loading because LoadCartridge needs to know. With capacity 5, 3 loaded and
      // plenty in reserve, the first pass is not the last and the second, at 4, is.
      const bool last = currentammo == clipSize - 1 || ammo <= 1;
      co_await LoadCartridge(last);
      if (last) break;
    }
  }
  FinishReload();
}

}  // namespace ferrox::combat
