#pragma once
// Registers the friend, mail and ranking actions under the game's category.

namespace fsm {
class ActionRegistry;
}

namespace ferrox::social {

void RegisterSocialActions(fsm::ActionRegistry& registry);

}  // namespace ferrox::social
