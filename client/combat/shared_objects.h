#pragma once
// Objects every player of a room shares: grenades, rockets, explosions,
// barrels and their wrecks. In a room the client that owns such an object
// runs it (a fuse, a flight, a barrel's fuse) and spawns and removes what it
// leads to through the room, so each explosion happens once and all players
// see it; the others' copies follow the owner's stream. Offline (no room
// session up the object's parents) everything happens here, as before.
#include "engine/scene/behaviour.h"
#include "roomnet/network_view.h"

namespace roomnet {
class NetworkSession;
}

namespace ferrox::combat {

/// The room session `o` takes part in: that of the nearest view up its
/// parents, in a room; null otherwise.
roomnet::NetworkSession* SessionOf(const engine::GameObject& o);
/// Whether this client runs `o`: offline always; in a room when it owns the
/// object's view (a view placed in the scene belongs to the master).
bool RunsHere(const engine::GameObject& o);
/// Spawns `tmpl` (active) for everyone in `context`'s room, or here only offline.
engine::GameObject* SpawnShared(const engine::GameObject& context, engine::GameObjectHandle tmpl, engine::Vec3 at,
                                engine::Quat rotation);
/// Removes `o` for everyone when it is a room object of this client, else here.
void DestroyShared(engine::GameObject& o);

/// Streams its object's position and rotation from the owner (it observes
/// itself on its object's view); a copy's rigid body turns kinematic so that
/// it follows instead of falling on its own.
class TransformSync : public engine::Cloneable<TransformSync, engine::Behaviour>, public roomnet::ViewObserver {
 public:
  void Awake() override;
  void OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo& info) override;
};

}  // namespace ferrox::combat
