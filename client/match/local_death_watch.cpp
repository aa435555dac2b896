/*
 * Follows one own role by handle and reports its death once, on the first poll that finds its hit
 * points at zero or less. After that it looks for a living successor, and `m_dead` keeps the same
 * body from being reported again.
 */
#include "client/match/local_death_watch.h"

#include "client/combat/combat_net.h"
#include "client/combat/playercontroller.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_view.h"

namespace ferrox::match {

std::optional<LocalDeath> LocalDeathWatch::Poll(engine::Scene& scene, double now) {
  engine::GameObject* role = m_role.Get();
  if (role && !m_dead && Dead(*role)) {
    m_dead = true;
    // Not null here, since Dead() is true only for a role that has a CombatNet.
    auto* net = role->GetComponent<combat::CombatNet>();
    LocalDeath d;
    // A hit at 12.0 is credited for a death noticed at 16.5, but not at 17.5.
    if (net->lastHitBy != 0 && net->lastHitAt >= 0 && now - net->lastHitAt <= kCreditSeconds) {
      d.killerActor = net->lastHitBy;
      for (combat::CombatNet* c : scene.FindObjectsOfType<combat::CombatNet>())
        if (auto* v = c->gameObject().GetComponent<roomnet::NetworkView>(); v && v->ownerActor() == d.killerActor)
          d.weapon = c->lastWeapon;
    }
    return d;
  }
  if (!role || m_dead || role->destroyQueued()) {
    // The first role, the one spawned after a death, or none after leaving.
    engine::GameObject* next = nullptr;
    for (combat::CombatNet* c : scene.FindObjectsOfType<combat::CombatNet>())
      if (c->isMine() && !c->gameObject().destroyQueued() && !Dead(c->gameObject())) {
        next = &c->gameObject();
        break;
      }
    if (next) {
      m_role = engine::GameObjectHandle(next);
      // Clearing the flag arms the watch for the new role's death.
      m_dead = false;
    } else if (!role || (role->destroyQueued() && !m_dead)) {
      m_role = {};
      m_dead = false;
    }
  }
  return std::nullopt;
}

bool LocalDeathWatch::Dead(engine::GameObject& role) {
  auto* pc = role.GetComponent<combat::playercontroller>();
  return pc && role.GetComponent<combat::CombatNet>() && pc->hitpoints <= 0;
}

}  // namespace ferrox::match
