// NetworkView — the engine component that gives a scene object a network
// identity: a view id, an owner, observed components whose state is streamed,
// and remote-call methods registered by name.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/behaviour.h"
#include "roomnet/room_types.h"

namespace roomnet {

class NetworkSession;

/// One view's streamed values for one write or read, in order.
class ViewStream {
 public:
  explicit ViewStream(bool writing, engine::ParamArr values = {}) : m_writing(writing), m_values(std::move(values)) {}
  bool isWriting() const { return m_writing; }
  bool isReading() const { return !m_writing; }
  void SendNext(engine::Value v) { m_values.push_back(std::move(v)); }
  /// Next value; none when the writer wrote fewer.
  engine::Value ReceiveNext() { return m_next < m_values.size() ? m_values[m_next++] : engine::Value(); }
  std::size_t Count() const { return m_values.size(); }
  const engine::ParamArr& values() const { return m_values; }

 private:
  bool m_writing;
  engine::ParamArr m_values;
  std::size_t m_next = 0;
};

/// Implemented by components a NetworkView observes: write the state when
/// writing, read it back in the same order when reading.
class ViewObserver {
 public:
  virtual ~ViewObserver() = default;
  virtual void OnSerializeView(ViewStream& stream, const MessageInfo& info) = 0;
};

class NetworkView : public engine::Cloneable<NetworkView, engine::Behaviour> {
 public:
  using RpcHandler = std::function<void(const engine::ParamArr& args, const MessageInfo& info)>;

  NetworkView() = default;
  /// Copies (Instantiate) keep the observed list, remapped into the copy, but
  /// no id, session or handlers: the copy's behaviours register their own.
  NetworkView(const NetworkView& o);

  int viewId() const { return m_viewId; }
  int instantiationId() const { return m_instantiationId; }
  bool isRuntimeInstantiated() const { return m_runtimeInstantiated; }
  std::uint8_t group() const { return m_group; }
  int levelPrefix() const { return m_levelPrefix; }
  void SetLevelPrefix(int prefix) { m_levelPrefix = prefix; }
  /// Owner actor as the room client knows it; 0 outside a room.
  int ownerActor() const;
  bool isMine() const;
  NetworkSession* session() const { return m_session; }

  /// Components to stream (each should implement ViewObserver); order matters.
  std::vector<engine::ComponentHandle<engine::Component>> observed;
  void Observe(engine::Component& c) { observed.emplace_back(&c); }

  /// A remote-call method by name; a second registration replaces the first.
  void RegisterRpc(std::string method, RpcHandler handler) { m_rpcs[std::move(method)] = std::move(handler); }
  bool Rpc(const std::string& method, TargetGroup target, const engine::ParamArr& args = {});
  bool RpcTo(const std::string& method, int actor, const engine::ParamArr& args = {});
  bool RequestOwnership();
  bool TransferOwnership(int actor);

  // ---- used by NetworkSession
  void SetNetworkIds(int viewId, int instantiationId, std::uint8_t group, bool runtimeInstantiated);
  void Attach(NetworkSession* s) { m_session = s; }
  /// Runs a received call; false when no method of that name is registered.
  bool Dispatch(const std::string& method, const engine::ParamArr& args, const MessageInfo& info);
  void Serialize(ViewStream& stream, const MessageInfo& info);

  void OnCloned(const engine::CloneMap& map) override;
  void OnDestroy() override;
  std::string TypeName() const override { return "NetworkView"; }

 private:
  int m_viewId = 0;
  int m_instantiationId = 0;
  std::uint8_t m_group = 0;
  int m_levelPrefix = 0;
  bool m_runtimeInstantiated = false;
  NetworkSession* m_session = nullptr;  ///< cleared by the session when it goes first
  std::unordered_map<std::string, RpcHandler> m_rpcs;
};

}  // namespace roomnet
