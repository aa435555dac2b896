/*
 * Gives ammunition to a player who touches the box, then disables the box's collider until a
 * respawn time measured on the level clock. A touch that supplies no weapon leaves the box in
 * place.
 */
#include "client/combat/ammo_pickup.h"

#include "client/combat/combat_net.h"
#include "client/combat/weaponinventory.h"
#include "engine/physics/collider.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

void AmmoPickup::OnTriggerEnter(engine::Collider& other) {
  if (!available()) return;
  engine::GameObject& body = other.gameObject();
  if (!body.CompareTag("Player")) return;
  if (auto* net = body.GetComponent<CombatNet>(); net && !net->isMine()) return;  // another player's copy
  auto* inv = body.GetComponent<weaponinventory>();
  if (!inv) return;
  bool taken = false;
  // PickAmmo stands before the || so that every weapon is offered rounds; the other way round, the
  // first success would skip the rest.
  for (int i = 0; i < static_cast<int>(inv->weapons.size()); ++i) taken = inv->PickAmmo(i, amount) || taken;
  if (!taken) return;  // nothing it carries takes rounds: the box stays
  m_backAt = engine::Time::timeSinceLevelLoad() + respawnSeconds;
  if (auto* c = GetComponent<engine::Collider>()) c->SetEnabled(false);
}

void AmmoPickup::Update() {
  // Does nothing while the box is available or its return time lies ahead.
  if (available() || engine::Time::timeSinceLevelLoad() < m_backAt) return;
  m_backAt = -1;
  if (auto* c = GetComponent<engine::Collider>()) c->SetEnabled(true);
}

}  // namespace ferrox::combat
