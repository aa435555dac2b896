#pragma once
// Registers the sign-in actions (category "Ferrox->>>> Actions", with their
// editor tooltips) and behaviours, and applies deployment settings to a
// loaded scene.

#include <string>

namespace fsm {
class ActionRegistry;
}
namespace engine {
class Scene;
}
namespace engine::data {
class ComponentRegistry;
}

namespace ferrox::account {

void RegisterSigninActions(fsm::ActionRegistry& registry);
/// The sign-in behaviours scenes can name, with their fields.
void RegisterSigninComponents(engine::data::ComponentRegistry& registry);

/// Points the scene at a deployment: the application object's account-server
/// host and port (when `host` is not empty) and the word-check URL (when
/// `checkUrl` is not empty). False with `problem` set when the scene lacks
/// the object that carries a setting.
bool ApplyDeploymentSettings(engine::Scene& scene, const std::string& host, int port, const std::string& checkUrl,
                             std::string& problem);

}  // namespace ferrox::account
