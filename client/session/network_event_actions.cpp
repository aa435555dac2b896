/*
 * Sends machine events to other players from a state's entry, and copies received values back into
 * machine variables. A sending action finds the scene-wide bridge by object name, works out a
 * target group or a player, and picks the plain, text or data form of the send by whether there is
 * anything to carry. The two readers take the values that the bridges keep in static storage, so
 * they must run before the next data event overwrites them.
 */
#include "client/session/network_event_actions.h"

#include <algorithm>

#include "client/core/debug_tool.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/machine_net_proxy.h"
#include "client/session/net_names.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/machine.h"
#include "fsm/value_convert.h"
#include "roomnet/room_client.h"

namespace ferrox::session {

std::vector<std::string> NetworkEventAction::TargetNames() {
  return {"All", "Others", "MasterClient", "AllBuffered", "OthersBuffered"};
}

// Looked up by name on each call, so no pointer to the bridge's object is kept between entries.
engine::GameObject* NetworkEventAction::BridgeObject() const {
  engine::GameObject* owner = Owner();
  return owner ? owner->scene().Find(kMachineNetProxyName) : nullptr;
}

MachineNetProxy* NetworkEventAction::Bridge() const {
  engine::GameObject* o = BridgeObject();
  return o ? o->GetComponent<MachineNetProxy>() : nullptr;
}

// A scene without the bridge's object stays silent; the warning is only for an object that is
// there but lacks the component.
MachineNetProxy* NetworkEventAction::BridgeOrWarn() const {
  engine::GameObject* o = BridgeObject();
  if (!o) return nullptr;
  auto* bridge = o->GetComponent<MachineNetProxy>();
  if (!bridge) WarnBridgeMissing();
  return bridge;
}

MachineNetObjectProxy* NetworkEventAction::ObjectBridge() const {
  return Owner() ? Owner()->GetComponent<MachineNetObjectProxy>() : nullptr;
}

// Text that is set but names no group falls through to the number. Numbers 0 to 4 follow the order
// of TargetNames, so 2 is MasterClient; one outside that range, such as 7, becomes All.
roomnet::TargetGroup NetworkEventAction::TargetGroup() const {
  if (netTargetsFromString.IsSet())
    if (auto named = TargetFromString(netTargetsFromString.Get())) return *named;
  const int v = netTargets.Get();
  return v >= 0 && v <= 4 ? static_cast<roomnet::TargetGroup>(v) : roomnet::TargetGroup::All;
}

// The local player is ruled out both by flag and by actor number. The comparison is
// case-sensitive, and when two players share a nickname the first in the room's list is taken. An
// empty nickname matches nobody, even a player without a name.
std::optional<roomnet::RoomPlayer> NetworkEventAction::TargetPlayer(const MachineNetProxy& bridge,
                                                                    const fsm::Param<std::string>& nick) {
  if (!nick.IsSet()) return std::nullopt;
  const std::string name = nick.Get();
  const roomnet::RoomClient* c = bridge.client();
  if (name.empty() || !c || !c->room()) return std::nullopt;
  for (const roomnet::RoomPlayer& p : c->room()->players)
    if (!p.isLocal && p.actorNumber != c->actorNumber() && p.nickname == name) return p;
  return std::nullopt;
}

std::string NetworkEventAction::CheckTargetString() const {
  if (!netTargetsFromString.IsSet()) return {};
  const std::string text = netTargetsFromString.Get();
  // Empty text passes because TargetGroup then uses `netTargets`.
  if (text.empty() || TargetFromString(text)) return {};
  return "Network target string must be set if selected.\n Available enums: "
         "All,AllBuffered,MasterClient,Others,OthersBuffered";
}

std::string NetworkEventAction::CheckRemoteEvent(const fsm::EventParam& event) const {
  if (!event.IsSet()) return "Remote Event not set";
  if (!event.IsGlobal()) return "Remote Event must be a global event";
  return CheckTargetString();
}

void NetworkEventAction::WarnBridgeMissing() const {
  NetWarning(Location() + ": the scene-wide bridge MachineNetProxy is missing on \"Machine Net Proxy\"");
}

// ---------------------------------------------------------------- RpcBroadcastEventByName

void RpcBroadcastEventByName::Params(fsm::ParamList& p) {
  p("eventTarget", eventTarget)("remoteEvent", remoteEvent)("netTargets", netTargets)(
      "netTargetsFromString", netTargetsFromString)("stringData", stringData);
}

void RpcBroadcastEventByName::OnEnter() {
  // Finishing first means every early return below still leaves the action finished.
  Finish();
  const std::string name = remoteEvent.Get();
  // An empty event name skips the lookup, so it causes no warning about the bridge.
  MachineNetProxy* bridge = name.empty() ? nullptr : BridgeOrWarn();
  // The scene-wide bridge is required even when the event goes out through the per-object one
  // below.
  if (!bridge) return;
  const std::string text = stringData.IsSet() ? stringData.Get() : std::string();
  const roomnet::TargetGroup group = TargetGroup();
  // BroadcastAll picks the scene-wide bridge; every other target kind goes through the object
  // bridge on the machine's owner and sends nothing if there is none.
  if (eventTarget.kind == fsm::EventTarget::Kind::BroadcastAll) {
    if (!text.empty())
      bridge->SendEventWithStringToGroup(group, name, text);
    else
      bridge->SendEventToGroup(group, name);
    return;
  }
  MachineNetObjectProxy* objectBridge = ObjectBridge();
  if (!objectBridge) return;
  if (!text.empty())
    objectBridge->SendObjectEventWithString(group, name, text);
  else
    objectBridge->SendObjectEvent(group, name);
}

// ---------------------------------------------------------------- RpcBroadcastEventByNameToPlayer

void RpcBroadcastEventByNameToPlayer::Params(fsm::ParamList& p) {
  p("remoteEvent", remoteEvent)("targetPlayerName", targetPlayerName)("stringData", stringData);
}

void RpcBroadcastEventByNameToPlayer::OnEnter() {
  Finish();
  // Bridge is used instead of BridgeOrWarn, so a missing component passes silently here.
  MachineNetProxy* bridge = Bridge();
  const std::string name = remoteEvent.Get();
  if (!bridge || name.empty()) return;
  const std::optional<roomnet::RoomPlayer> to = TargetPlayer(*bridge, targetPlayerName);
  // With no matching player nothing is sent; there is no fallback to a group.
  if (!to) return;
  const std::string text = stringData.IsSet() ? stringData.Get() : std::string();
  if (!text.empty())
    bridge->SendEventWithStringToPlayer(*to, name, text);
  else
    bridge->SendEventToPlayer(*to, name);
}

// ---------------------------------------------------------------- RpcBroadcastEventByNameToPlayer_SendData

void RpcBroadcastEventByNameToPlayer_SendData::Params(fsm::ParamList& p) {
  p("remoteEvent", remoteEvent)("targetPlayerName", targetPlayerName)("data", data);
}

void RpcBroadcastEventByNameToPlayer_SendData::OnEnter() {
  Finish();
  MachineNetProxy* bridge = Bridge();
  if (!bridge || !remoteEvent.IsSet() || remoteEvent.Name().empty()) return;
  const std::optional<roomnet::RoomPlayer> to = TargetPlayer(*bridge, targetPlayerName);
  if (!to) return;
  // The variables are resolved at this moment, and an empty list still goes out as a data event,
  // not as a plain one.
  bridge->SendDataToPlayer(*to, remoteEvent.Name(), VariablesOf(data));
}

// ---------------------------------------------------------------- RpcBroadcastEventWithData

void RpcBroadcastEventWithData::Params(fsm::ParamList& p) {
  p("eventTarget", eventTarget)("remoteEvent", remoteEvent)("netTargets", netTargets)(
      "netTargetsFromString", netTargetsFromString)("data", data);
}

void RpcBroadcastEventWithData::OnEnter() {
  Finish();
  // An unset or non-global event is dropped before the bridge is looked up, matching the
  // conditions that CheckRemoteEvent reports.
  MachineNetProxy* bridge = remoteEvent.IsSet() && remoteEvent.IsGlobal() ? BridgeOrWarn() : nullptr;
  if (!bridge) return;
  const std::string& name = remoteEvent.Name();
  const roomnet::TargetGroup group = TargetGroup();
  if (eventTarget.kind == fsm::EventTarget::Kind::BroadcastAll) {
    // Size counts the entries of the list, not the variables they resolve to, so a list of
    // unresolved entries still takes the data form.
    if (data.Size() > 0)
      bridge->SendEventWithDataToGroup(group, name, VariablesOf(data));
    else
      bridge->SendEventToGroup(group, name);
    return;
  }
  MachineNetObjectProxy* objectBridge = ObjectBridge();
  if (!objectBridge) return;
  if (data.Size() > 0)
    objectBridge->SendObjectEventWithData(group, name, VariablesOf(data));
  else
    objectBridge->SendObjectEvent(group, name);
}

// ---------------------------------------------------------------- RpcBroadcastEventWithData_custom

void RpcBroadcastEventWithData_custom::Params(fsm::ParamList& p) {
  p("remoteEvent", remoteEvent)("targetPlayerName", targetPlayerName)("netTargets", netTargets)(
      "netTargetsFromString", netTargetsFromString)("data", data);
}

void RpcBroadcastEventWithData_custom::OnEnter() {
  Finish();
  MachineNetProxy* bridge = remoteEvent.IsSet() && remoteEvent.IsGlobal() ? BridgeOrWarn() : nullptr;
  if (!bridge) return;
  const std::string& name = remoteEvent.Name();
  const std::optional<roomnet::RoomPlayer> to = TargetPlayer(*bridge, targetPlayerName);
  // A nickname that is unset or matches nobody turns this into a group send: with the default
  // `netTargets` of 0 and no target string, the event goes to All.
  if (!to) {
    if (data.Size() == 0)
      bridge->SendEventToGroup(TargetGroup(), name);
    else
      bridge->SendEventWithDataToGroup(TargetGroup(), name, VariablesOf(data));
    return;
  }
  if (data.Size() == 0)
    bridge->SendEventToTarget(*to, name);
  else
    bridge->SendEventWithDataToPlayer(*to, name, VariablesOf(data));
}

// ---------------------------------------------------------------- readers

void CopyValuesInto(const engine::ParamArr& values, const fsm::VarList& into) {
  // The shorter list decides: three values into two variables drop the third, while one value into
  // two variables leaves the second as it was.
  const std::size_t n = std::min(values.size(), into.Size());
  for (std::size_t i = 0; i < n; ++i) {
    fsm::Variable* v = into.Refs()[i].Get();
    // Skipping an unresolved entry still uses up its value, so later values keep their positions.
    if (!v) continue;
    // Conversion goes into a temporary, so a failed one cannot leave the variable half written.
    fsm::VarValue out;
    if (fsm::FromValue(values[i], v->kind, v->elementKind, out)) v->value = std::move(out);
  }
}

void RpcGetEventData::OnEnter() {
  CopyValuesInto(MachineNetObjectProxy::lastrpc_d_data, storeData);
  Finish();
}

void RpcGetEventData_custom::OnEnter() {
  // The values are static and need no bridge object, so they are copied even when `selfObj` turns
  // out to carry none; only the sender's name then stays unchanged.
  CopyValuesInto(MachineNetProxy::lastrpc_d_data, storeData);
  engine::GameObject* self = selfObj.Get().Get();
  auto* bridge = self ? self->GetComponent<MachineNetProxy>() : nullptr;
  if (bridge) {
    // With a bridge but no known sender the name is cleared, so a nickname from an earlier event
    // does not linger.
    if (fsm::Variable* v = senderName.Get())
      v->value = bridge->lastMessagePlayer ? bridge->lastMessagePlayer->nickname : std::string();
  } else {
    DebugTool::Error(Location() + ": RpcGetEventData_custom: " +
                     (self ? "\"" + self->name() + "\"" : std::string("selfObj (none)")) +
                     " carries no MachineNetProxy, the scene-wide bridge");
  }
  Finish();
}

}  // namespace ferrox::session
