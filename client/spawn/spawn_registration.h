#pragma once
// Registers the match's side and role types for JSON scenes: the components
// SideReferee, RoleNetSync and DeadBody, and the actions
// FerroxChooseSideAction and FerroxRoleWatchAction.
namespace engine::data {
class ComponentRegistry;
}
namespace fsm {
class ActionRegistry;
}

namespace ferrox::spawn {
void RegisterSpawnComponents(engine::data::ComponentRegistry& registry);
void RegisterSpawnActions(fsm::ActionRegistry& registry);
}  // namespace ferrox::spawn
