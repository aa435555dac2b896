#pragma once
// Registers the voice components and actions under the names scenes use.
namespace engine::data {
class ComponentRegistry;
}
namespace fsm {
class ActionRegistry;
}

namespace ferrox::voice {

void RegisterVoiceComponents(engine::data::ComponentRegistry& r);
void RegisterVoiceActions(fsm::ActionRegistry& r);

}  // namespace ferrox::voice
