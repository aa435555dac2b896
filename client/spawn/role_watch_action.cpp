/*
 * Polls the role reference, counting an empty one or an object queued for destruction as gone.
 */
#include "client/spawn/role_watch_action.h"

#include "engine/scene/game_object.h"

namespace ferrox::spawn {

void FerroxRoleWatchAction::OnUpdate() {
  if (IsFinished()) return;
  engine::GameObject* o = role.Get().Get();
  if (o && !o->destroyQueued()) return;
  Finish();
  Fire(goneEvent);
}

}  // namespace ferrox::spawn
