#pragma once
// Every action the state-machine layer itself provides.
namespace fsm {
class ActionRegistry;
/// Basic actions (basic_actions.h) and LoadScene.
void RegisterBuiltinActions(ActionRegistry& registry);
}  // namespace fsm
