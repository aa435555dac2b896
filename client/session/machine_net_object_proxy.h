#pragma once
// MachineNetObjectProxy — the per-object bridge on a networked object whose
// machines take part in networking. Its remote calls "rpc", "rpc_s" and
// "rpc_d" travel through the object's own NetworkView and raise the event
// only on the machines of that object and its children. On an object spawned
// through the room service it raises "NET / INSTANTIATE" 0.1 s after the
// spawn. Without a "Machine Net Proxy" object in the scene it stays inert.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/value.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"
#include "fsm/fsm.h"
#include "roomnet/network_view.h"

namespace fsm {
struct Variable;
}

namespace ferrox::session {

class MachineNetObjectProxy : public engine::Cloneable<MachineNetObjectProxy, engine::Behaviour> {
 public:
  bool debug = true;
  bool LogMessageInfo = true;
  /// The machine on "Machine Net Proxy": the sender of object-scoped events.
  engine::ComponentHandle<fsm::Fsm> machineProxy;
  /// Values of the last "rpc_d" received by any per-object bridge (apart from the scene-wide one).
  static inline engine::ParamArr lastrpc_d_data;

  MachineNetObjectProxy() = default;
  MachineNetObjectProxy(const MachineNetObjectProxy& o);

  bool SendObjectEvent(roomnet::TargetGroup group, const std::string& event);
  bool SendObjectEventWithString(roomnet::TargetGroup group, const std::string& event, const std::string& text);
  bool SendObjectEventWithData(roomnet::TargetGroup group, const std::string& event,
                               const std::vector<fsm::Variable*>& data);
  /// "rpc_d" with values a script of the object gathered itself (not machine
  /// variables), to a group or to one player of the room.
  bool SendObjectValues(roomnet::TargetGroup group, const std::string& event, const engine::ParamArr& values);
  bool SendObjectValuesTo(int actor, const std::string& event, const engine::ParamArr& values);

  /// A script of the object that reads the values of a received "rpc_d"
  /// itself; the event still goes to the object's machines first.
  using DataListener = std::function<void(const engine::ParamArr& values, const roomnet::MessageInfo& info)>;
  void Listen(const std::string& event, DataListener listener);

  /// The event to every machine of this object and its children, sent by `machineProxy`.
  void DeliverToObject(const std::string& event, const std::string& text = {});
  /// Whether creation found the scene-wide bridge object.
  bool inert() const { return m_inert; }

  void Awake() override;
  std::string TypeName() const override { return "MachineNetObjectProxy"; }

 private:
  template <class B>
  friend void RegisterBridgeCalls(roomnet::NetworkView&, B&);
  void OnNetworkInstantiate(const engine::ParamArr& args);
  engine::Routine SendInstantiateLater();
  bool Call(const char* method, std::optional<roomnet::TargetGroup> group, int actor, const engine::ParamArr& args);
  std::string SenderNick(const roomnet::MessageInfo& info) const;
  void OnRpc(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  void OnRpcS(const engine::ParamArr& args, const roomnet::MessageInfo& info);
  void OnRpcD(const engine::ParamArr& args, const roomnet::MessageInfo& info);

  bool m_inert = true;
  // Not copied: a listener belongs to the script that registered it.
  std::map<std::string, DataListener> m_listeners;
};

}  // namespace ferrox::session
