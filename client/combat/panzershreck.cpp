/*
 * Fires by spawning a projectile at a launch point instead of casting a ray, ignores the trigger
 * while an animation plays, and reloads by itself when a shot empties the magazine.
 */
#include "client/combat/panzershreck.h"

#include "client/combat/shared_objects.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

namespace {

FirearmRules PanzershreckRules() {
  FirearmRules r;
  r.reloadButton = false;
  r.spread = FirearmRules::Spread::None;
  r.aimChangesSpread = false;
  r.throwAndMeleeNeedCanfire = true;
  r.crosshairAfterReadying = false;
  return r;
}

}  // namespace

panzershreck::panzershreck() : Cloneable(PanzershreckRules()) {}

void panzershreck::OnCloned(const engine::CloneMap& map) {
  firearm::OnCloned(map);
  // The launch point is part of the copied rig, while `projectile` is a template and stays shared.
  projectilePos = map.Map(projectilePos);
}

void panzershreck::fire() {
  if (Animating()) return;
  StartCoroutine(flashthemuzzle());
  Kick(-0.05f, -0.01f);
  Recoil();
  if (auto* at = projectilePos.Get())
    SpawnShared(gameObject(), projectile, at->transform().position(), at->transform().rotation());
  PlayShotSound(fireAudioSource.Get(), 0.1f);
  PlayAnim(fireAnim, fireAnimSpeed);
  currentammo -= 1;
  if (currentammo <= 0) reload();
}

void panzershreck::reload() { ReloadWhole(reloadAnim, 0.4f); }

}  // namespace ferrox::combat
