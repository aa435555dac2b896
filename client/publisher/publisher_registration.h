#pragma once
// Scene types of the publisher subsystem: the Main and ToastView behaviours
// and the ShowIosAdAction action.

namespace engine::data {
class ComponentRegistry;
}
namespace fsm {
class ActionRegistry;
}

namespace ferrox::publisher {

void RegisterPublisherComponents(engine::data::ComponentRegistry& r);
void RegisterPublisherActions(fsm::ActionRegistry& r);

}  // namespace ferrox::publisher
