/*
 * Keeps the scene's networked objects in step with the room. A local spawn is announced through
 * the client first and then built from a template; a spawn from another player arrives in
 * OnInstantiate, is recorded and then built the same way. Both paths give the views their ids and
 * register them in one table keyed by view id, through which remote calls, streams and removals
 * find their view. Leaving the room or losing the connection drops the records and removes the
 * runtime objects before the forward listener hears of it.
 */
#include "roomnet/network_session.h"

#include <algorithm>

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/engine_value.h"

namespace roomnet {
namespace {

// Ids are matched to views by position in this list, so a template and its copies must give the
// same views in the same order.
std::vector<NetworkView*> ViewsOf(engine::GameObject& obj) { return obj.GetComponentsInChildren<NetworkView>(true); }

// Copies the info into shared ownership, so the engine value does not depend on the caller's local
// variable.
engine::Value InfoValue(const MessageInfo& info) {
  return engine::Value::FromShared(std::make_shared<MessageInfo>(info));
}

}  // namespace

NetworkSession::NetworkSession(engine::Engine& engine, Logger logger) : m_engine(engine), m_logger(std::move(logger)) {}

// Views can outlive the session, so those still alive are detached and keep no pointer to it.
NetworkSession::~NetworkSession() {
  for (auto& [id, h] : m_views)
    if (auto* v = h.Get()) v->Attach(nullptr);
}

void NetworkSession::Log(LogLevel level, const std::string& text) const {
  if (m_logger) m_logger(level, text);
}

// emplace leaves an existing entry alone: the first template registered under a name stays until
// the table is cleared.
void NetworkSession::AddSpawnTemplate(const std::string& name, engine::GameObject& tmpl) {
  m_spawnTemplates.emplace(name, tmpl.handle());
}

void NetworkSession::AddRemoteTemplate(const std::string& name, engine::GameObject& tmpl) {
  m_remoteTemplates.emplace(name, tmpl.handle());
}

engine::GameObject* NetworkSession::FindSpawnTemplate(const std::string& name) const {
  auto it = m_spawnTemplates.find(name);
  return it == m_spawnTemplates.end() ? nullptr : it->second.Get();
}

// A remote template whose object is gone counts as absent, and the spawn table is tried next.
engine::GameObject* NetworkSession::FindRemoteTemplate(const std::string& name) const {
  auto it = m_remoteTemplates.find(name);
  if (it != m_remoteTemplates.end() && it->second.Get()) return it->second.Get();
  return FindSpawnTemplate(name);
}

// View id 0 means no id yet, and such a view is ignored. Ids must therefore be assigned before
// registration.
void NetworkSession::RegisterView(NetworkView& view) {
  if (view.viewId() == 0) return;
  m_views[view.viewId()] = engine::ComponentHandle<NetworkView>(&view);
  view.Attach(this);
  // Only views that observe something are put on the client's streaming list.
  if (m_client && !view.observed.empty()) m_client->AddStreamedView(view.viewId());
}

void NetworkSession::UnregisterView(int viewId) {
  m_views.erase(viewId);
  if (m_client) m_client->RemoveStreamedView(viewId);
}

NetworkView* NetworkSession::FindView(int viewId) const {
  auto it = m_views.find(viewId);
  return it == m_views.end() ? nullptr : it->second.Get();
}

engine::GameObject* NetworkSession::Instantiate(const std::string& templateName, engine::Vec3 position,
                                                engine::Quat rotation, std::uint8_t group,
                                                std::optional<engine::ParamArr> data) {
  engine::GameObject* tmpl = FindSpawnTemplate(templateName);
  if (!tmpl) {
    Log(LogLevel::Error, "cannot spawn '" + templateName + "': no template registered under that name");
    return nullptr;
  }
  return SpawnLocal(*tmpl, templateName, position, rotation, group, std::move(data));
}

engine::GameObject* NetworkSession::Instantiate(engine::GameObject& tmpl, engine::Vec3 position, engine::Quat rotation,
                                                std::uint8_t group, std::optional<engine::ParamArr> data) {
  engine::GameObject* use = &tmpl;
  const std::string name = tmpl.name();
  if (useTemplateCache) {
    // With the cache on, an earlier template of the same name is copied instead of the object
    // passed in.
    if (engine::GameObject* cached = FindSpawnTemplate(name))
      use = cached;
    else
      AddSpawnTemplate(name, tmpl);
  }
  return SpawnLocal(*use, name, position, rotation, group, std::move(data));
}

// Everything that can be checked locally is checked before the client announces the spawn, and the
// scene object is made only once the client has returned a record.
engine::GameObject* NetworkSession::SpawnLocal(engine::GameObject& tmpl, const std::string& name, engine::Vec3 pos,
                                               engine::Quat rot, std::uint8_t group,
                                               std::optional<engine::ParamArr> data) {
  if (!m_client || !m_client->isConnectedAndReady() || (spawnOnlyInRoom && !m_client->inRoom())) {
    Log(LogLevel::Error, "cannot spawn '" + name + "': the client should be in a room (state " +
                             std::string(m_client ? ToString(m_client->clientState()) : "no client") + ")");
    return nullptr;
  }
  const auto templViews = ViewsOf(tmpl);
  if (templViews.empty()) {
    Log(LogLevel::Error, "cannot spawn '" + name + "': the template must carry a NetworkView");
    return nullptr;
  }
  std::vector<int> ids;
  // One id per view of the template: a root with two child views, three in all, takes three ids.
  for (std::size_t i = 0; i < templViews.size(); ++i) {
    const int id = m_client->AllocateViewId();
    // An id of 0 means that the client had none to give, so nothing is announced or built.
    if (id == 0) return nullptr;
    ids.push_back(id);
  }
  std::optional<ValueList> wire;
  if (data) wire = FromEngine(*data);
  // The client's record, not the local variables, supplies the ids below, so local and remote
  // copies go through the same AssignNetworkIds step.
  auto rec = m_client->Instantiate(name, Vec3{pos.x, pos.y, pos.z}, Quat{rot.x, rot.y, rot.z, rot.w}, group, ids, wire);
  if (!rec) return nullptr;
  engine::GameObject& obj = m_engine.scene().Instantiate(tmpl, pos, rot);
  obj.SetName(name);
  if (!obj.activeSelf()) obj.SetActive(true);
  if (!AssignNetworkIds(obj, *rec)) {
    m_engine.scene().Destroy(obj);
    return nullptr;
  }
  FinishSpawn(obj, *rec);
  return &obj;
}

bool NetworkSession::AssignNetworkIds(engine::GameObject& object, const InstantiationRecord& rec) {
  auto views = ViewsOf(object);
  // Compared before any id is written, so a mismatch, say two views against three ids, leaves the
  // object's views unchanged.
  if (views.size() != rec.viewIds.size()) {
    Log(LogLevel::Error, "'" + object.name() + "' has " + std::to_string(views.size()) +
                             " networked views but the spawn carries " + std::to_string(rec.viewIds.size()) +
                             " view ids");
    return false;
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i]->SetNetworkIds(rec.viewIds[i], rec.instantiationId, rec.group, true);
    views[i]->SetLevelPrefix(rec.levelPrefix);
  }
  return true;
}

// Expects the ids to be set already. Views are registered before the broadcast so that
// OnNetworkInstantiate handlers can already look them up.
void NetworkSession::FinishSpawn(engine::GameObject& obj, const InstantiationRecord& rec) {
  for (NetworkView* v : ViewsOf(obj)) RegisterView(*v);
  // Held only for the broadcast below, where handlers read it through currentInstantiationData,
  // and cleared afterwards.
  if (rec.data) m_currentData = ToEngine(*rec.data);
  MessageInfo info{rec.creatorActor, rec.serverTimeMs, rec.viewIds.empty() ? 0 : rec.viewIds[0]};
  obj.BroadcastMessage("OnNetworkInstantiate", {InfoValue(info)}, engine::SendMessageOptions::DontRequireReceiver);
  m_currentData.reset();
}

void NetworkSession::OnInstantiate(const InstantiationRecord& rec) {
  // A repeated spawn with the same nonzero instantiation id replaces its old record instead of
  // adding a second one.
  ForgetRecord(rec.instantiationId, {});
  // Stored before the spawn is tried, so a record that finds no template now can still be built by
  // ShowMissingObjects.
  m_roomObjects.push_back(rec);
  SpawnRemote(rec, false);
  if (m_forward) m_forward->OnInstantiate(rec);
}

engine::GameObject* NetworkSession::SpawnRemote(const InstantiationRecord& rec, bool quiet) {
  engine::GameObject* tmpl = FindRemoteTemplate(rec.templateName);
  // The handler is asked even when no template was found, since it may supply an object of its
  // own.
  if (m_remoteSpawn) {
    SpawnResult r = m_remoteSpawn(rec, tmpl);
    if (r.handled) {
      // AssignNetworkIds is not called on this path: the handler must have given the object its
      // ids, or RegisterView will skip its views. A handled result without an object is a refusal,
      // and the default spawn does not run.
      if (r.object) FinishSpawn(*r.object, rec);
      return r.object;
    }
  }
  if (!tmpl) {
    if (!quiet)
      Log(LogLevel::Error,
          "remote spawn of '" + rec.templateName + "' ignored: no template registered under that name");
    return nullptr;
  }
  engine::GameObject* obj =
      &m_engine.scene().Instantiate(*tmpl, engine::Vec3(rec.position.x, rec.position.y, rec.position.z),
                                    engine::Quat(rec.rotation.w, rec.rotation.x, rec.rotation.y, rec.rotation.z));
  obj->SetName(rec.templateName);
  if (!obj->activeSelf()) obj->SetActive(true);
  if (!AssignNetworkIds(*obj, rec)) {
    m_engine.scene().Destroy(*obj);
    return nullptr;
  }
  FinishSpawn(*obj, rec);
  return obj;
}

// One live view is enough. An object already queued for destruction counts as gone, so it does not
// block a respawn.
bool NetworkSession::HasLiveObject(const InstantiationRecord& rec) const {
  for (int id : rec.viewIds)
    if (NetworkView* v = FindView(id); v && !v->gameObject().destroyQueued()) return true;
  return false;
}

// A record goes when either key matches. Id 0 disables the first test: ForgetRecord(0, {7, 8})
// drops a record that lists view 7 or view 8, whatever its instantiation id.
void NetworkSession::ForgetRecord(int instantiationId, const std::vector<int>& viewIds) {
  std::erase_if(m_roomObjects, [&](const InstantiationRecord& r) {
    if (instantiationId != 0 && r.instantiationId == instantiationId) return true;
    for (int id : viewIds)
      if (std::find(r.viewIds.begin(), r.viewIds.end(), id) != r.viewIds.end()) return true;
    return false;
  });
}

int NetworkSession::ShowMissingObjects() {
  if (!m_client || !m_client->inRoom()) return 0;
  int made = 0;
  // A copy: a spawn's own callbacks may destroy objects or leave the room.
  const std::vector<InstantiationRecord> records = m_roomObjects;
  for (const InstantiationRecord& rec : records) {
    // Checked again on each turn, because a callback of the previous spawn may have left the room.
    if (!m_client->inRoom()) break;
    // The copied record may have been dropped from the live list by an earlier spawn's callbacks;
    // building it would bring back a destroyed object.
    const bool stillThere = std::any_of(m_roomObjects.begin(), m_roomObjects.end(), [&](const InstantiationRecord& r) {
      return r.instantiationId == rec.instantiationId;
    });
    // Own objects are the scene's to make again.
    if (!stillThere || rec.creatorActor == m_client->actorNumber() || HasLiveObject(rec)) continue;
    if (SpawnRemote(rec, true)) ++made;
  }
  return made;
}

bool NetworkSession::Destroy(engine::GameObject& object) {
  auto views = ViewsOf(object);
  if (views.empty() || views[0]->viewId() == 0) {
    Log(LogLevel::Error, "cannot destroy '" + object.name() + "' through the room: it has no networked view id");
    return false;
  }
  // The client decides first. If it refuses, the object, its ids and its record stay as they were.
  if (!m_client || !m_client->Destroy(views[0]->viewId())) return false;
  // The ids are collected now because RemoveObject sets them to 0.
  std::vector<int> ids;
  for (NetworkView* v : views) ids.push_back(v->viewId());
  ForgetRecord(0, ids);
  RemoveObject(object);
  return true;
}

void NetworkSession::RemoveObject(engine::GameObject& obj) {
  for (NetworkView* v : ViewsOf(obj)) {
    // Unregister while the id is still known, as it is the key of the table entry and of the
    // client's streaming entry.
    if (v->viewId() != 0) UnregisterView(v->viewId());
    v->SetNetworkIds(0, 0, 0, false);
    v->SetLevelPrefix(0);
    v->Attach(nullptr);
  }
  // By now the views carry no ids, so an object kept by the handler is ready to receive new ones
  // on its next spawn.
  if (m_remove && m_remove(obj)) return;
  m_engine.scene().Destroy(obj);
}

void NetworkSession::OnDestroy(int instantiationId, const std::vector<int>& viewIds) {
  ForgetRecord(instantiationId, viewIds);
  for (int id : viewIds) {
    NetworkView* v = FindView(id);
    if (!v) continue;
    // The first view found is enough, since RemoveObject covers the views below the root; going on
    // would only look up ids it has just unregistered.
    RemoveObject(v->gameObject().root());
    break;
  }
  if (m_forward) m_forward->OnDestroy(instantiationId, viewIds);
}

void NetworkSession::RemoveAllRuntimeObjects() {
  // Roots are gathered before anything is removed, because RemoveObject erases from m_views and
  // would upset a loop over it.
  std::vector<engine::GameObjectHandle> roots;
  for (auto& [id, h] : m_views)
    if (auto* v = h.Get(); v && v->isRuntimeInstantiated()) {
      // Once per object: a second pass over one a pool has just taken back would destroy it.
      const engine::GameObjectHandle root = v->gameObject().root().handle();
      if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
  // Handles are resolved again here, since removing one root may already have destroyed another.
  for (auto& h : roots)
    if (auto* o = h.Get(); o && !o->destroyQueued()) RemoveObject(*o);
}

void NetworkSession::OnJoinedRoom() {
  if (m_forward) m_forward->OnJoinedRoom();
}

void NetworkSession::OnLeftRoom() {
  // Clearing the records first keeps ShowMissingObjects from rebuilding objects of a room that has
  // been left.
  m_roomObjects.clear();
  RemoveAllRuntimeObjects();
  if (m_forward) m_forward->OnLeftRoom();
}

void NetworkSession::OnDisconnected(DisconnectCause c) {
  m_roomObjects.clear();
  RemoveAllRuntimeObjects();
  if (m_forward) m_forward->OnDisconnected(c);
}

// A known view without a matching method is logged as a warning, an unknown view only at debug
// level. The forward listener gets the call in either case, with the arguments still in wire form.
void NetworkSession::OnRemoteCall(const std::string& method, const ValueList& args, const MessageInfo& info) {
  NetworkView* v = FindView(info.viewId);
  if (v && !v->Dispatch(method, ToEngine(args), info))
    Log(LogLevel::Warning, "remote call '" + method + "' for view " + std::to_string(info.viewId) +
                               " has no method of that name registered");
  else if (!v)
    Log(LogLevel::Debug, "remote call '" + method + "' for unknown view " + std::to_string(info.viewId));
  if (m_forward) m_forward->OnRemoteCall(method, args, info);
}

// The view writes into a temporary stream, whose values are then converted and sent in the order
// written. A missing view adds nothing to the buffer.
void NetworkSession::OnSerializeWrite(int viewId, StreamBuffer& buf) {
  NetworkView* v = FindView(viewId);
  if (!v) return;
  ViewStream stream(true);
  v->Serialize(stream,
               MessageInfo{m_client ? m_client->actorNumber() : 0, m_client ? m_client->serverTimeMs() : 0, viewId});
  for (const auto& e : stream.values()) buf.Send(FromEngine(e));
}

// The mirror of OnSerializeWrite: the same Serialize runs on a stream in reading mode, filled
// beforehand with the converted values in the order received.
void NetworkSession::OnSerializeRead(int viewId, StreamBuffer& buf, const MessageInfo& info) {
  NetworkView* v = FindView(viewId);
  if (!v) return;
  ViewStream stream(false, ToEngine(buf.values()));
  v->Serialize(stream, info);
}

}  // namespace roomnet
