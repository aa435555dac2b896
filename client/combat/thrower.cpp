/*
 * Turns the "throwstuff" message into one thrown grenade. The request checks the animation and the
 * player's inventory, takes a grenade and plays the throw at once, while a coroutine spawns and
 * pushes the projectile later. The count is therefore lowered before anything has been launched.
 */
#include "client/combat/thrower.h"

#include "client/combat/weaponinventory.h"
#include "engine/physics/rigidbody.h"
#include "client/combat/shared_objects.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

void thrower::OnCloned(const engine::CloneMap& map) {
  player = map.Map(player);
  if (auto* a = myAudioSource.Get()) myAudioSource = map.Map(a);
  inventory = {};
  myanimation = {};
}

void thrower::Awake() {
  myanimation = GetComponent<engine::Animation>();
  RegisterMessage("throwstuff", [this](const engine::ParamArr&) { throwstuff(); });
}

void thrower::throwstuff() {
  // Both lookups are repeated at each throw while unset, so a player that did not exist earlier
  // can still be found.
  if (!player.Get())
    if (auto* p = scene().Find("playerController")) player = p->handle();
  if (!inventory.Get())
    if (auto* p = player.Get()) inventory = p->GetComponent<weaponinventory>();
  auto* inv = inventory.Get();
  auto* anim = myanimation.Get();
  // A throw still being animated, a missing inventory or an empty count ends the call before
  // anything is spent.
  if ((anim && anim->isPlaying()) || !inv || inv->grenade <= 0) return;
  inv->grenade -= 1;
  StartCoroutine(launch(ejectdelay));
  if (auto* a = myAudioSource.Get(); a && throwSound) {
    a->clip = throwSound;
    a->SetPitch(0.9f + 0.1f * std::uniform_real_distribution<float>(0, 1)(random_));
    a->Play();
  }
  if (anim) anim->Play("throwAnim");
}

engine::Routine thrower::launch(float delay) {
  co_await engine::WaitSeconds(delay);
  engine::GameObject* g = SpawnShared(gameObject(), projectile, transform().position(), transform().rotation());
  if (!g) co_return;
  const engine::GameObjectHandle h = g->handle();
  co_await engine::NextFrame();
  // A handle, not the pointer, is kept over the frame's wait, as the projectile may be gone by
  // then. A force of 200 pushes it by (0, 50, 200).
  if (auto* o = h.Get())
    if (auto* body = o->GetComponent<engine::Rigidbody>()) body->AddRelativeForce({0, throwforce * 0.25f, throwforce});
}

}  // namespace ferrox::combat
