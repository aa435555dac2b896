/*
 * Passes a scene object's network calls to the session's room client, and hands received calls and
 * streams to the object's own handlers and components. Outgoing methods look the client up through
 * m_session each time and fail with false or 0 until both Attach and SetNetworkIds have supplied a
 * session and a nonzero id. Incoming calls are matched by method name, while streams visit the
 * observed components in list order.
 */
#include "roomnet/network_view.h"

#include "engine/core/log.h"
#include "engine/scene/game_object.h"
#include "roomnet/engine_value.h"
#include "roomnet/network_session.h"

namespace roomnet {

// The copied handles still point at the source object's components until OnCloned remaps them.
NetworkView::NetworkView(const NetworkView& o)
    : engine::Cloneable<NetworkView, engine::Behaviour>(o), observed(o.observed), m_group(o.m_group) {}

int NetworkView::ownerActor() const {
  // The inRoom test matters because OwnerOf still divides the id outside a room: view 2001 would
  // report actor 2.
  RoomClient* c = m_session ? m_session->client() : nullptr;
  return c && c->inRoom() ? c->OwnerOf(m_viewId) : 0;
}

bool NetworkView::isMine() const {
  RoomClient* c = m_session ? m_session->client() : nullptr;
  return c && m_viewId != 0 && c->IsMine(m_viewId);
}

bool NetworkView::Rpc(const std::string& method, TargetGroup target, const engine::ParamArr& args) {
  RoomClient* c = m_session ? m_session->client() : nullptr;
  if (!c || m_viewId == 0) {
    engine::LogError("NetworkView::Rpc('" + method + "') on '" + gameObject().name() +
                     "': the view has no id or session yet; spawn it through the NetworkSession first");
    return false;
  }
  return c->RemoteCall(m_viewId, method, target, FromEngine(args));
}

bool NetworkView::RpcTo(const std::string& method, int actor, const engine::ParamArr& args) {
  RoomClient* c = m_session ? m_session->client() : nullptr;
  if (!c || m_viewId == 0) return false;
  return c->RemoteCallTo(m_viewId, method, actor, FromEngine(args));
}

bool NetworkView::RequestOwnership() {
  RoomClient* c = m_session ? m_session->client() : nullptr;
  return c && m_viewId != 0 && c->RequestOwnership(m_viewId);
}

bool NetworkView::TransferOwnership(int actor) {
  RoomClient* c = m_session ? m_session->client() : nullptr;
  return c && m_viewId != 0 && c->TransferOwnership(m_viewId, actor);
}

void NetworkView::SetNetworkIds(int viewId, int instantiationId, std::uint8_t group, bool runtimeInstantiated) {
  m_viewId = viewId;
  m_instantiationId = instantiationId;
  m_group = group;
  m_runtimeInstantiated = runtimeInstantiated;
}

bool NetworkView::Dispatch(const std::string& method, const engine::ParamArr& args, const MessageInfo& info) {
  auto it = m_rpcs.find(method);
  if (it == m_rpcs.end()) return false;
  it->second(args, info);
  return true;
}

void NetworkView::Serialize(ViewStream& stream, const MessageInfo& info) {
  // The cast gives null for an empty handle or a component that is no ViewObserver, and both are
  // skipped. Values carry no names, so reader and writer need the same order.
  for (const auto& h : observed)
    if (auto* obs = dynamic_cast<ViewObserver*>(h.Get())) obs->OnSerializeView(stream, info);
}

void NetworkView::OnCloned(const engine::CloneMap& map) {
  for (auto& h : observed) h = engine::ComponentHandle<engine::Component>(map.Map(h.Get()));
}

void NetworkView::OnDestroy() {
  if (m_session && m_viewId != 0) m_session->UnregisterView(m_viewId);
  // With the pointer cleared, later calls return false or 0.
  m_session = nullptr;
}

}  // namespace roomnet
