#pragma once
// Registers the presentation helpers: the components and the animator-state
// behaviour for scene data, and the SetProperty action.
namespace engine::data {
class ComponentRegistry;
}
namespace fsm {
class ActionRegistry;
}

namespace ferrox::presentation {

void RegisterPresentationComponents(engine::data::ComponentRegistry& registry);
void RegisterPresentationActions(fsm::ActionRegistry& registry);

}  // namespace ferrox::presentation
