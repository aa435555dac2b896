/*
 * Turns a "melee" message into a timed strike: sound and animation start at once and the ray
 * follows after fireDelay, whether or not either could play.
 */
#include "client/combat/meleeattack.h"

#include "client/combat/rayshooter.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

void meleeattack::OnCloned(const engine::CloneMap& map) {
  rayfirer = map.Map(rayfirer);
  if (auto* a = myAudioSource.Get()) myAudioSource = map.Map(a);
}

void meleeattack::Awake() {
  // Set even before the first attack, since a firearm waits on this default clip.
  if (auto* a = GetComponent<engine::Animation>(); a && attackAnim) a->SetDefaultClip(attackAnim);
  RegisterMessage("melee", [this](const engine::ParamArr&) { StartCoroutine(attack()); });
}

engine::Routine meleeattack::attack() {
  if (auto* a = myAudioSource.Get(); a && attackSound) {
    a->clip = attackSound;
    // Varies the pitch between 0.9 and 1.0 from swing to swing.
    a->SetPitch(0.9f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random_));
    a->Play();
  }
  if (auto* a = GetComponent<engine::Animation>(); a && attackAnim) a->Play(attackAnim);
  co_await engine::WaitSeconds(fireDelay);
  if (auto* o = rayfirer.Get())
    if (auto* r = o->GetComponent<rayshooter>()) r->meleeFire();
}

}  // namespace ferrox::combat
