/*
 * Carries state machine events between players for one networked object. Sends pack an event name,
 * alone or with a text or a list of values, and go through Call to the object's NetworkView.
 * Received calls are handled by OnRpc, OnRpcS and OnRpcD, which check the arguments and hand the
 * event to DeliverToObject. Awake has to run first, as it finds the scene-wide bridge whose
 * machine acts as sender. The values of the last data call lie in a static array shared by all
 * objects with this component.
 */
#include "client/session/machine_net_object_proxy.h"

#include "client/session/machine_net_proxy.h"
#include "client/session/machine_net_sync_view.h"
#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/param.h"
#include "fsm/runtime.h"
#include "fsm/send.h"
#include "roomnet/network_session.h"

namespace ferrox::session {

// Copies just the two log switches. The clone starts inert, without a sender machine or listeners,
// until its own Awake looks up the bridge.
MachineNetObjectProxy::MachineNetObjectProxy(const MachineNetObjectProxy& o)
    : engine::Cloneable<MachineNetObjectProxy, engine::Behaviour>(o),
      debug(o.debug),
      LogMessageInfo(o.LogMessageInfo) {}

void MachineNetObjectProxy::Awake() {
  RegisterMessage("OnNetworkInstantiate", [this](const engine::ParamArr& a) { OnNetworkInstantiate(a); });
  engine::GameObject* bridge = scene().Find(kMachineNetProxyName);
  if (!bridge) {
    NetError("MachineNetObjectProxy on \"" + gameObject().Path() +
             "\": networking needs the scene-wide bridge object \"Machine Net Proxy\" in the scene");
    m_inert = true;
    return;
  }
  m_inert = false;
  // The scene-wide bridge's log switches replace the ones set on this object.
  if (auto* p = bridge->GetComponent<MachineNetProxy>()) {
    debug = p->debug;
    LogMessageInfo = p->LogMessageInfo;
  }
  machineProxy = engine::ComponentHandle<fsm::Fsm>(bridge->GetComponent<fsm::Fsm>());
  if (auto* v = GetComponent<roomnet::NetworkView>()) RegisterBridgeCalls(*v, *this);
  // A view placed in the scene (not spawned) joins the session here.
  if (RoomConnection* c = RoomConnection::For(engine()))
    for (auto* v : gameObject().GetComponentsInChildren<roomnet::NetworkView>(true))
      if (v->viewId() != 0 && !v->session()) c->session().RegisterView(*v);
  if (machineProxy.Get()) SanitizeObject(gameObject());
}

// Events are sent in the name of the bridge's machine, so without that machine the event is
// dropped silently. The text travels as the event's string data.
void MachineNetObjectProxy::DeliverToObject(const std::string& event, const std::string& text) {
  fsm::Fsm* sender = machineProxy.Get();
  if (m_inert || !sender) return;
  fsm::EventTarget target;
  target.kind = fsm::EventTarget::Kind::GameObject;
  target.object = fsm::Param<fsm::GameObjectRef>(fsm::GameObjectRef(&gameObject()));
  target.sendToChildren = true;
  // Keeps the sending machine from being left out should it lie within the target.
  target.excludeSelf = false;
  fsm::SendToTarget(sender->machine(), target, fsm::InternEvent(event), fsm::EventData{text, {}, {}});
}

// ---------------------------------------------------------------- spawn

void MachineNetObjectProxy::OnNetworkInstantiate(const engine::ParamArr& args) {
  // The message info serves the debug lines alone; a missing one does not stop the event.
  std::shared_ptr<roomnet::MessageInfo> info = args.empty() ? nullptr : args[0].AsShared<roomnet::MessageInfo>();
  if (debug) {
    if (!info)
      NetDebug("Machine net proxy:OnNetworkInstantiate without message info");
    else if (info->senderActor == 0)
      NetDebug("Machine net proxy:OnNetworkInstantiate with no sender info");
    else
      NetDebug("Machine net proxy:OnNetworkInstantiate " + SenderNick(*info));
  }
  if (!machineProxy.Get()) {
    NetWarning("Machine net proxy: the bridge machine on \"Machine Net Proxy\" is missing; \"" + gameObject().name() +
               "\" gets no NET / INSTANTIATE");
    return;
  }
  StartCoroutine(SendInstantiateLater());
}

// DeliverToObject looks up the sender again after the wait, so a bridge machine that went away in
// the meantime means no event.
engine::Routine MachineNetObjectProxy::SendInstantiateLater() {
  co_await engine::WaitSeconds(0.1f);
  if (debug) NetDebug("sending NET INSTANTIATE event to " + gameObject().name());
  DeliverToObject("NET / INSTANTIATE");
}

// ---------------------------------------------------------------- remote calls

bool MachineNetObjectProxy::Call(const char* method, std::optional<roomnet::TargetGroup> group, int actor,
                                 const engine::ParamArr& args) {
  auto* v = GetComponent<roomnet::NetworkView>();
  if (m_inert || !v) {
    NetError(std::string("MachineNetObjectProxy: cannot send \"") + method + "\" from \"" + gameObject().name() +
             (m_inert ? "\": the scene has no \"Machine Net Proxy\"" : "\": the object has no NetworkView"));
    return false;
  }
  // A group wins over the actor number; senders that name a group pass 0 as an actor nobody reads.
  return group ? v->Rpc(method, *group, args) : v->RpcTo(method, actor, args);
}

bool MachineNetObjectProxy::SendObjectEvent(roomnet::TargetGroup group, const std::string& event) {
  if (LogMessageInfo)
    NetDebug("RPC to send global Fsm Event:" + event + " to self, with network target:" + TargetName(group));
  return Call("rpc", group, 0, {engine::Value(event)});
}

bool MachineNetObjectProxy::SendObjectEventWithString(roomnet::TargetGroup group, const std::string& event,
                                                      const std::string& text) {
  if (LogMessageInfo)
    NetDebug("RPC to send string:" + text + "  with global Fsm Event:" + event +
             " to self, with network target:" + TargetName(group));
  return Call("rpc_s", group, 0, {engine::Value(event), engine::Value(text)});
}

bool MachineNetObjectProxy::SendObjectEventWithData(roomnet::TargetGroup group, const std::string& event,
                                                    const std::vector<fsm::Variable*>& data) {
  if (LogMessageInfo)
    NetDebug("RPC to send " + std::to_string(data.size()) + " data with global Fsm Event:" + event +
             " to self, with network target:" + TargetName(group));
  // The values travel as one array argument, so three variables still make two arguments: the
  // event and an array of three.
  return Call("rpc_d", group, 0, {engine::Value(event), engine::Value(ValuesOf(data))});
}

bool MachineNetObjectProxy::SendObjectValues(roomnet::TargetGroup group, const std::string& event,
                                             const engine::ParamArr& values) {
  if (LogMessageInfo)
    NetDebug("RPC to send " + std::to_string(values.size()) + " data with global Fsm Event:" + event +
             " to self, with network target:" + TargetName(group));
  return Call("rpc_d", group, 0, {engine::Value(event), engine::Value(values)});
}

bool MachineNetObjectProxy::SendObjectValuesTo(int actor, const std::string& event, const engine::ParamArr& values) {
  if (LogMessageInfo)
    NetDebug("RPC to send " + std::to_string(values.size()) + " data with global Fsm Event:" + event +
             " to self, with network target: actor " + std::to_string(actor));
  return Call("rpc_d", std::nullopt, actor, {engine::Value(event), engine::Value(values)});
}

// One listener per event name: a second registration replaces the first, and an empty function
// turns listening off, since OnRpcD tests it before the call.
void MachineNetObjectProxy::Listen(const std::string& event, DataListener listener) {
  m_listeners[event] = std::move(listener);
}

// Gives an empty name when the view has no session or the sender can't be found in the room, so
// log lines need no check of their own.
std::string MachineNetObjectProxy::SenderNick(const roomnet::MessageInfo& info) const {
  auto* v = GetComponent<roomnet::NetworkView>();
  const roomnet::RoomClient* c = v && v->session() ? v->session()->client() : nullptr;
  const roomnet::RoomPlayer* p = SenderOf(c, info);
  return p ? p->nickname : std::string();
}

void MachineNetObjectProxy::OnRpc(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event;
  if (!ReadText(args, 0, "rpc", event)) return;
  if (LogMessageInfo) NetDebug(SenderNick(info));
  DeliverToObject(event);
}

void MachineNetObjectProxy::OnRpcS(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event, text;
  // Both arguments must be texts; otherwise ReadText warns and no event is raised.
  if (!ReadText(args, 0, "rpc_s", event) || !ReadText(args, 1, "rpc_s", text)) return;
  if (LogMessageInfo) NetDebug(SenderNick(info) + " sent RPC string:" + text + " from Fsm Event:" + event);
  DeliverToObject(event, text);
}

void MachineNetObjectProxy::OnRpcD(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  std::string event;
  if (!ReadText(args, 0, "rpc_d", event)) return;
  // Stored before the event goes out so that machines reacting to it can read the values. A call
  // without a second argument leaves an empty array, not the values of the call before.
  lastrpc_d_data = args.size() > 1 ? args[1].AsArray() : engine::ParamArr{};
  if (LogMessageInfo)
    NetDebug("aAAAAAAA::::" + SenderNick(info) + " sent RPC with " + std::to_string(lastrpc_d_data.size()) +
             " data variables from Fsm Event:" + event);
  DeliverToObject(event);
  if (auto it = m_listeners.find(event); it != m_listeners.end() && it->second) {
    // The listener may drop itself (its object destroyed): call a copy.
    const DataListener listener = it->second;
    // Values are read from the arguments again, because a handler of the event just delivered
    // could have caused the shared array to be overwritten.
    listener(args.size() > 1 ? args[1].AsArray() : engine::ParamArr{}, info);
  }
}

}  // namespace ferrox::session
