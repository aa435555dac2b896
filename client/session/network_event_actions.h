#pragma once
// The machine actions that send a global machine event to other players of
// the room, optionally with one text or a list of machine values, through the
// bridges (MachineNetProxy scene-wide, MachineNetObjectProxy per object).
// Each does its work once on entering its state and then finishes; when the
// bridge, the event or the receiver is missing it sends nothing.

#include <optional>
#include <string>

#include "engine/core/value.h"
#include "fsm/action.h"
#include "fsm/param.h"
#include "roomnet/protocol.h"
#include "roomnet/room_types.h"

namespace ferrox::session {

class MachineNetProxy;
class MachineNetObjectProxy;

/// Shared parameters and steps of the five actions.
class NetworkEventAction : public fsm::Action {
 protected:
  /// The names `netTargets` accepts, in the order of the room service's values.
  static std::vector<std::string> TargetNames();

  fsm::EnumParam netTargets{TargetNames(), 0};
  fsm::Param<std::string> netTargetsFromString;

  /// The object "Machine Net Proxy" of the machine's scene, or null.
  engine::GameObject* BridgeObject() const;
  /// The scene-wide bridge on BridgeObject(), or null.
  MachineNetProxy* Bridge() const;
  /// Bridge(), warning when its object is there without it.
  MachineNetProxy* BridgeOrWarn() const;
  /// The per-object bridge on the machine's owner, or null.
  MachineNetObjectProxy* ObjectBridge() const;
  /// `netTargetsFromString` when it names a group, else `netTargets`.
  roomnet::TargetGroup TargetGroup() const;
  /// Among the room's other players, the first whose nickname is exactly
  /// `nick`; a copy, as a send may change the room's list.
  static std::optional<roomnet::RoomPlayer> TargetPlayer(const MachineNetProxy& bridge,
                                                         const fsm::Param<std::string>& nick);
  /// "" or the target-string message when `netTargetsFromString` names no group.
  std::string CheckTargetString() const;
  /// The check of the event-taking actions: event chosen and global, then the target string.
  std::string CheckRemoteEvent(const fsm::EventParam& event) const;
  void WarnBridgeMissing() const;
};

class RpcBroadcastEventByName : public NetworkEventAction {
 public:
  fsm::EventTarget eventTarget;
  fsm::Param<std::string> remoteEvent;
  fsm::Param<std::string> stringData;

  void Params(fsm::ParamList& p) override;
  void OnEnter() override;
  std::string ErrorCheck() override { return CheckTargetString(); }
};

class RpcBroadcastEventByNameToPlayer : public NetworkEventAction {
 public:
  fsm::Param<std::string> remoteEvent;
  fsm::Param<std::string> targetPlayerName;
  fsm::Param<std::string> stringData;

  void Params(fsm::ParamList& p) override;
  void OnEnter() override;
};

class RpcBroadcastEventByNameToPlayer_SendData : public NetworkEventAction {
 public:
  fsm::EventParam remoteEvent;
  fsm::Param<std::string> targetPlayerName;
  fsm::VarList data;

  void Params(fsm::ParamList& p) override;
  void OnEnter() override;
};

class RpcBroadcastEventWithData : public NetworkEventAction {
 public:
  fsm::EventTarget eventTarget;
  fsm::EventParam remoteEvent;
  fsm::VarList data;

  void Params(fsm::ParamList& p) override;
  void OnEnter() override;
  std::string ErrorCheck() override { return CheckRemoteEvent(remoteEvent); }
};

class RpcBroadcastEventWithData_custom : public NetworkEventAction {
 public:
  fsm::EventParam remoteEvent;
  fsm::Param<std::string> targetPlayerName;
  fsm::VarList data;

  void Params(fsm::ParamList& p) override;
  void OnEnter() override;
  std::string ErrorCheck() override { return CheckRemoteEvent(remoteEvent); }
};

/// Copies the last per-object "rpc_d" values into `storeData`, position by position.
class RpcGetEventData : public fsm::Action {
 public:
  fsm::VarList storeData;

  void Params(fsm::ParamList& p) override { p("storeData", storeData); }
  void OnEnter() override;
};

/// Copies the last scene-wide "rpc_d" values into `storeData`, and the sender's
/// nickname into `senderName` when `selfObj` carries the scene-wide bridge.
class RpcGetEventData_custom : public fsm::Action {
 public:
  fsm::VarList storeData;
  fsm::Param<fsm::GameObjectRef> selfObj;
  fsm::VarRef senderName{fsm::VarKind::String};

  void Params(fsm::ParamList& p) override { p("storeData", storeData)("selfObj", selfObj)("senderName", senderName); }
  void OnEnter() override;
};

/// Copies as many values as both lists have into the variables, converting
/// each to its variable's kind (a value that does not convert leaves it).
void CopyValuesInto(const engine::ParamArr& values, const fsm::VarList& into);

}  // namespace ferrox::session
