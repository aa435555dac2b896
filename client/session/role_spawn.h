#pragma once
// Spawning networked objects from machines and serving remote role spawns
// from the side pools. A template whose name contains "0000" is a German
// role, one with "0001" (tested on the name + "_remote") an American one;
// remote spawns of roles take a pooled object, everything else (local spawns
// included) goes the room service's ordinary way. Main thread only.

#include <cstdint>
#include <optional>

#include "engine/core/math.h"
#include "engine/core/value.h"
#include "fsm/action.h"
#include "fsm/param.h"
#include "roomnet/network_session.h"

namespace engine {
class Engine;
class GameObject;
class Scene;
}  // namespace engine

namespace ferrox::session {

/// The scene object whose children are this client's role templates.
inline constexpr const char* kLocalRolePrefabListName = "LocalRolePrefabList";

/// Whether a template name is a role's, whose remote spawns come from the pools.
bool IsRoleTemplate(const std::string& templateName);
/// The American test: on the name followed by "_remote".
bool IsAmericanRole(const std::string& templateName);

/// Spawns a networked object from a template object; null (logged) when not
/// connected or outside a room, without template, or without networked view.
engine::GameObject* FerroxInstantiate(roomnet::NetworkSession& session, engine::GameObject* tmpl, engine::Vec3 position,
                                      engine::Quat rotation, std::uint8_t group,
                                      std::optional<engine::ParamArr> data = {});

/// Empties the session's by-name spawn table and registers the children of
/// "LocalRolePrefabList" in both tables (names already there are kept).
/// False when the scene has no such object. Then shows the room's objects
/// that were waiting for a template.
bool CreateTemplatePool(roomnet::NetworkSession& session, engine::Scene& scene);

/// Serves a remote spawn of a role from its side's pool: ids, placement,
/// detached from the pool root, active. Null (logged) when the interest group
/// is not received, the pool is empty or the view count differs; null and
/// held (the session shows it later) when the scene has no pool of the side.
engine::GameObject* DoRoleInstantiate(engine::Scene& scene, roomnet::NetworkSession& session,
                                      const roomnet::InstantiationRecord& record, int creator, engine::GameObject* tmpl,
                                      bool isRemote);

/// The removal hook: the American pool, then the German pool may take the
/// object back; false when neither did (it is then destroyed).
bool ReturnRole(engine::Scene& scene, engine::GameObject& object);

/// Installs the pooled remote spawn and the return on `session`.
void InstallRoleSpawning(roomnet::NetworkSession& session, engine::Engine& engine);

/// Spawns `templateObject` once on entering its state through the room service.
class FerroxInstantiateObject : public fsm::Action {
 public:
  fsm::Param<fsm::GameObjectRef> templateObject;
  fsm::Param<fsm::GameObjectRef> spawnPoint;
  fsm::Param<glm::vec3> position;
  fsm::Param<glm::vec3> rotation;  ///< Euler angles in degrees
  fsm::Param<int> networkGroup{0};
  fsm::VarRef storeObject{fsm::VarKind::GameObject};

  void Params(fsm::ParamList& p) override {
    p("templateObject", templateObject)("spawnPoint", spawnPoint)("position", position)("rotation", rotation)(
        "networkGroup", networkGroup)("storeObject", storeObject);
  }
  void OnEnter() override;
};

/// Registers the local role templates on entering its state.
class FerroxCreateTemplatePool : public fsm::Action {
 public:
  void OnEnter() override;
};

}  // namespace ferrox::session
