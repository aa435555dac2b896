/*
 * Ties name strings to the C++ component and action types of spawning, so that scene data and
 * state machines can ask for them by name, with each Field tying a data key to one member.
 */
#include "client/spawn/spawn_registration.h"

#include <string>

#include "client/account/action_category.h"
#include "client/spawn/dead_body_roll.h"
#include "client/spawn/role_net_sync.h"
#include "client/spawn/role_watch_action.h"
#include "client/spawn/side_choice.h"
#include "engine/data/component_registry.h"
#include "fsm/action_registry.h"

namespace ferrox::spawn {

void RegisterSpawnComponents(engine::data::ComponentRegistry& r) {
  r.Register<SideReferee>("SideReferee");
  // The key string is what scene data refers to and the member pointer is what the code uses, so a
  // member can be renamed freely while a changed string no longer matches existing scenes.
  r.Register<RoleNetSync>("RoleNetSync")
      .Field("interpolationBackTime", &RoleNetSync::interpolationBackTime)
      .Field("maxExtrapolation", &RoleNetSync::maxExtrapolation)
      .Field("teleportDistance", &RoleNetSync::teleportDistance)
      .Field("deadBody", &RoleNetSync::deadBody)
      .Field("machineName", &RoleNetSync::machineName);
  r.Register<DeadBody>("DeadBody").Field("lifetime", &DeadBody::lifetime);
  r.Register<DeadBodyRoll>("DeadBodyRoll").Field("deadBody", &DeadBodyRoll::deadBody);
}

void RegisterSpawnActions(fsm::ActionRegistry& r) {
  const std::string category(account::kActionCategory);
  r.Register<FerroxChooseSideAction>("FerroxChooseSideAction", category, "选择阵营和出生点");
  r.Register<FerroxRoleWatchAction>("FerroxRoleWatchAction", category, "等待角色死亡或移除");
}

}  // namespace ferrox::spawn
