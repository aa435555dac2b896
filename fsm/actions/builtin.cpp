/*
 * Fills the caller's registry with the layer's own actions, first the basic group, then the one
 * that loads scenes.
 */
#include "fsm/actions/builtin.h"

#include "fsm/action_registry.h"
#include "fsm/actions/basic_actions.h"
#include "fsm/actions/load_scene_action.h"

namespace fsm {

void RegisterBuiltinActions(ActionRegistry& registry) {
  RegisterBasicActions(registry);
  registry.Register<LoadSceneAction>("LoadScene", "Scene", "Loads a scene by name and reports whether it exists");
}

}  // namespace fsm
