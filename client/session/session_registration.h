#pragma once
// The session layer's component and action types, for scenes to name.

namespace engine::data {
class ComponentRegistry;
}
namespace fsm {
class ActionRegistry;
}

namespace ferrox::session {

/// "NetworkView" (fields "viewId" for views placed in a scene, and
/// "observed": the objects whose machine it streams), "MachineNetProxy" and
/// "MachineNetObjectProxy" (fields "debug", "LogMessageInfo").
void RegisterSessionComponents(engine::data::ComponentRegistry& registry);
/// The network event actions, the rpc_d readers, JoinOrCreateRoomAction and LogVariablesAction.
void RegisterSessionActions(fsm::ActionRegistry& registry);

}  // namespace ferrox::session
