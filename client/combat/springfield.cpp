#include "client/combat/springfield.h"

#include "client/combat/weapon_rig.h"

namespace ferrox::combat {

void springfield::reload() {
  if (Animating() || !canreload || isreloading) return;
  StartCoroutine(setreload());
}

engine::Routine springfield::setreload() {
  BeginReload();
  if (currentammo == 0) StartCoroutine(ejectshell(shellejectdelay));
  PlayAnim(toReloadAnim);
  PlaySound(toReloadSound);
  co_await engine::WaitSeconds(Length(toReloadAnim));
  // Unlike the Kar98 the closing clip loads nothing: it only shuts the bolt.
  while (currentammo != clipSize && ammo > 0) co_await LoadCartridge(false);
  PlaySound(reloadLastSound);
  PlayAnim(reloadLastAnim);
  co_await engine::WaitSeconds(Length(reloadLastAnim));
  FinishReload();
}

}  // namespace ferrox::combat
