/*
 * Decides how networked objects come into being and go away. A local spawn passes through
 * FerroxInstantiate, which checks the connection and template before the session makes the copy; a
 * remote spawn reaches the handler set by InstallRoleSpawning, which diverts role names to
 * DoRoleInstantiate and so to a side pool. Removal runs the reverse way through ReturnRole. The
 * two state machine actions at the end find their session through the scene's MachineNetProxy
 * object and then call the same functions.
 */
#include "client/session/role_spawn.h"

#include <string>

#include "client/session/machine_net_proxy.h"
#include "client/session/net_names.h"
#include "client/session/role_managers.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_view.h"

namespace ferrox::session {

// The digits may stand anywhere in the name, so "a0001b" counts as a role just as "0001" does.
bool IsRoleTemplate(const std::string& templateName) {
  return templateName.find("0000") != std::string::npos || templateName.find("0001") != std::string::npos;
}

// The suffix holds no digits, so it can neither create nor complete a match. A name holding both
// "0000" and "0001" is treated as American, because this is the test that picks the pool.
bool IsAmericanRole(const std::string& templateName) {
  return (templateName + "_remote").find("0001") != std::string::npos;
}

engine::GameObject* FerroxInstantiate(roomnet::NetworkSession& session, engine::GameObject* tmpl, engine::Vec3 position,
                                      engine::Quat rotation, std::uint8_t group, std::optional<engine::ParamArr> data) {
  roomnet::RoomClient* client = session.client();
  const std::string name = tmpl ? tmpl->name() : std::string("(none)");
  // A ready connection is required in every case, but being in a room only while spawnOnlyInRoom
  // is set.
  if (!client || !client->isConnectedAndReady() || (session.spawnOnlyInRoom && !client->inRoom())) {
    NetError("Failed to instantiate \"" + name + "\": the client should be in a room. Current state: " +
             std::string(client ? roomnet::ToString(client->clientState()) : "no room client"));
    return nullptr;
  }
  engine::GameObject* use = tmpl;
  // With the cache on, the name decides: the first template seen under a name is registered, and a
  // later call with another object of that name spawns the registered one.
  if (session.useTemplateCache && tmpl) {
    if (engine::GameObject* cached = session.FindSpawnTemplate(tmpl->name()))
      use = cached;
    else
      session.AddSpawnTemplate(tmpl->name(), *tmpl);
  }
  if (!use) {
    NetError("Failed to instantiate \"" + name + "\": the template is missing");
    return nullptr;
  }
  if (use->GetComponentsInChildren<roomnet::NetworkView>(true).empty()) {
    NetError("Failed to instantiate \"" + use->name() + "\": the template must carry a NetworkView");
    return nullptr;
  }
  // The session allocates one id per view, sends the spawn and makes the local copy.
  return session.Instantiate(*use, position, rotation, group, std::move(data));
}

bool CreateTemplatePool(roomnet::NetworkSession& session, engine::Scene& scene) {
  engine::GameObject* list = scene.FindIncludingInactive(kLocalRolePrefabListName);
  if (!list) {
    NetError(std::string("FerroxCreateTemplatePool: no scene object \"") + kLocalRolePrefabListName + "\"");
    return false;
  }
  // Clearing comes first because adding skips names already present; otherwise children of the
  // current list could not replace older entries in the spawn table. The remote table is not
  // cleared here.
  session.ClearSpawnTemplates();
  for (engine::GameObject* child : list->children()) {
    // Both add only a name not there yet.
    session.AddSpawnTemplate(child->name(), *child);
    session.AddRemoteTemplate(child->name(), *child);
  }
  // Copies of other templates may have waited for these.
  session.ShowMissingObjects();
  return true;
}

namespace {

template <class Pool>
engine::GameObject* TakeFrom(engine::Scene& scene, const char* side, const std::string& templateName, int creator) {
  const std::string what = std::string("Remote spawn of \"") + templateName + "\" by player " + std::to_string(creator);
  Pool* pool = Pool::For(scene);
  if (!pool) {
    // Not lost: the session shows it once a scene with pools comes up.
    NetDebug(what + " waits: this scene has no " + side + " pool");
    return nullptr;
  }
  engine::GameObject* o = pool->TryGetOneRole();
  if (!o) NetError(what + " aborted: the " + side + " pool has no free role object");
  return o;
}

}  // namespace

engine::GameObject* DoRoleInstantiate(engine::Scene& scene, roomnet::NetworkSession& session,
                                      const roomnet::InstantiationRecord& record, int creator, engine::GameObject* tmpl,
                                      bool isRemote) {
  (void)tmpl;  // a pooled object stands in for the template
  // The cheap refusals come before the pool is touched, so a spawn that is not served uses up no
  // free object.
  if (!isRemote) return nullptr;
  roomnet::RoomClient* client = session.client();
  // Group 0 skips the interest check. For any other group, a missing client counts as not
  // receiving it.
  if (record.group != 0 && (!client || !client->ReceivesInterestGroup(record.group))) return nullptr;

  const bool american = IsAmericanRole(record.templateName);
  engine::GameObject* o = american ? TakeFrom<AmmeriaRoleManager>(scene, "American", record.templateName, creator)
                                   : TakeFrom<GermanRoleManager>(scene, "German", record.templateName, creator);
  if (!o) return nullptr;

  // Ids are matched to views by count before anything is assigned: a pooled object with two views
  // and a record with three ids is refused.
  const auto views = o->GetComponentsInChildren<roomnet::NetworkView>(true);
  if (views.size() != record.viewIds.size()) {
    NetError("Remote spawn of \"" + record.templateName + "\" aborted: the number of networked views of \"" +
             o->name() + "\" (" + std::to_string(views.size()) + ") differs from the incoming data (" +
             std::to_string(record.viewIds.size()) + " view ids)");
    // Back to the end of its pool rather than lost to the side for the rest of the match.
    if (american)
      AmmeriaRoleManager::For(scene)->TryDeleteOneRole(o);
    else
      GermanRoleManager::For(scene)->TryDeleteOneRole(o);
    return nullptr;
  }
  // The ids go on while the object is still inactive, as TryGetOneRole left it, so code that runs
  // on activation already finds this spawn's ids.
  session.AssignNetworkIds(*o, record);
  o->SetActive(true);
  // The engine's Quat is given w first, then x, y and z.
  o->transform().SetPositionAndRotation(
      engine::Vec3(record.position.x, record.position.y, record.position.z),
      engine::Quat(record.rotation.w, record.rotation.x, record.rotation.y, record.rotation.z));
  o->SetParent(nullptr, true);
  return o;
}

// The object itself does not say which side it came from, so both pools are asked; each accepts
// only what is on its own active list. A side without a manager in this scene is skipped.
bool ReturnRole(engine::Scene& scene, engine::GameObject& object) {
  if (auto* a = AmmeriaRoleManager::For(scene); a && a->TryDeleteOneRole(&object)) return true;
  if (auto* g = GermanRoleManager::For(scene); g && g->TryDeleteOneRole(&object)) return true;
  return false;
}

// The handlers keep plain pointers to both arguments, so the session and the engine must outlive
// them. The scene is fetched anew on each call, which lets the same handlers serve after a scene
// change.
void InstallRoleSpawning(roomnet::NetworkSession& session, engine::Engine& engine) {
  roomnet::NetworkSession* s = &session;
  engine::Engine* e = &engine;
  session.SetRemoteSpawnHandler([s, e](const roomnet::InstantiationRecord& rec, engine::GameObject* tmpl) {
    // A default result leaves names that are not roles to the session's ordinary spawning.
    if (!IsRoleTemplate(rec.templateName)) return roomnet::NetworkSession::SpawnResult{};
    // Handled even when nothing came of it: a role never falls back to a fresh copy.
    return roomnet::NetworkSession::SpawnResult{true,
                                                DoRoleInstantiate(e->scene(), *s, rec, rec.creatorActor, tmpl, true)};
  });
  session.SetRemoveHandler([e](engine::GameObject& o) { return ReturnRole(e->scene(), o); });
}

// ---------------------------------------------------------------- actions

void FerroxInstantiateObject::OnEnter() {
  // Finishing first means that every early return below still leaves the action finished.
  Finish();
  engine::GameObject* tmpl = templateObject.Get().Get();
  if (!tmpl) return;
  engine::GameObject* self = Owner();
  if (!self) return;
  engine::Scene& scene = self->scene();
  engine::GameObject* proxyObject = scene.Find(kMachineNetProxyName);
  MachineNetProxy* proxy = proxyObject ? proxyObject->GetComponent<MachineNetProxy>() : nullptr;
  if (!proxy || !proxy->session()) return;
  MachineNetProxy::ValidatePreFlightCheck(tmpl);

  engine::Vec3 pos{0, 0, 0};
  engine::Vec3 euler{0, 1, 0};  // one degree about the vertical axis when nothing says otherwise
  // With a spawn point, position is an offset but rotation is a replacement: a point at (10, 0, 5)
  // and a position of (0, 2, 0) give (10, 2, 5), while a set rotation discards the point's angles.
  // Without one, both are taken as absolute.
  if (engine::GameObject* point = spawnPoint.IsSet() ? spawnPoint.Get().Get() : nullptr) {
    pos = point->transform().position();
    if (position.IsSet()) pos += position.Get();
    euler = rotation.IsSet() ? rotation.Get() : point->transform().eulerAngles();
  } else {
    if (position.IsSet()) pos = position.Get();
    if (rotation.IsSet()) euler = rotation.Get();
  }
  // The group is narrowed to 8 bits, so 257 arrives as group 1.
  engine::GameObject* spawned = FerroxInstantiate(*proxy->session(), tmpl, pos, engine::math::Euler(euler),
                                                  static_cast<std::uint8_t>(networkGroup.Get()));
  // A failed spawn stores an empty handle, so the variable does not go on naming an object from an
  // earlier run.
  if (storeObject.IsSet())
    if (fsm::Variable* v = storeObject.Get()) v->value = spawned ? spawned->handle() : engine::GameObjectHandle{};
}

void FerroxCreateTemplatePool::OnEnter() {
  Finish();
  engine::GameObject* self = Owner();
  if (!self) return;
  engine::GameObject* proxyObject = self->scene().Find(kMachineNetProxyName);
  MachineNetProxy* proxy = proxyObject ? proxyObject->GetComponent<MachineNetProxy>() : nullptr;
  if (!proxy || !proxy->session()) {
    NetError(Location() + ": no room session in this scene");
    return;
  }
  CreateTemplatePool(*proxy->session(), self->scene());
}

}  // namespace ferrox::session
