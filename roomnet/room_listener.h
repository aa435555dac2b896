// RoomListener — callbacks of a RoomClient. They run only inside
// RoomClient::Service(), on the caller's thread. Every method has an empty
// default so a listener overrides only what it needs.
#pragma once

#include <string>
#include <vector>

#include "roomnet/room_types.h"

namespace roomnet {

class RoomClient;

/// Values written or read for one view during streaming, in order.
class StreamBuffer {
 public:
  void Send(Value v) { m_values.push_back(std::move(v)); }
  /// Next value, or null when the sender wrote fewer values than are read.
  Value Receive() { return m_next < m_values.size() ? m_values[m_next++] : Value(); }
  bool HasMore() const { return m_next < m_values.size(); }
  bool empty() const { return m_values.empty(); }
  const ValueList& values() const { return m_values; }
  ValueList& values() { return m_values; }
  void Reset(ValueList v) {
    m_values = std::move(v);
    m_next = 0;
  }

 private:
  ValueList m_values;
  size_t m_next = 0;
};

class RoomListener {
 public:
  virtual ~RoomListener() = default;

  virtual void OnConnectedToService() {}
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause) {}
  /// An established connection was lost.
  virtual void OnConnectionFail(DisconnectCause) {}
  /// The connection could not be established (or was refused).
  virtual void OnFailedToConnect(DisconnectCause) {}
  virtual void OnCustomAuthenticationFailed(const std::string& /*message*/) {}
  virtual void OnMaxUsersReached() {}

  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnReceivedRoomList() {}
  virtual void OnReceivedRoomListUpdate() {}

  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(ErrorCode, const std::string& /*message*/) {}
  virtual void OnJoinRoomFailed(ErrorCode, const std::string& /*message*/) {}
  virtual void OnRandomJoinFailed(ErrorCode, const std::string& /*message*/) {}
  virtual void OnJoinedRoom() {}
  virtual void OnLeftRoom() {}

  virtual void OnPlayerEntered(const RoomPlayer&) {}
  virtual void OnPlayerLeft(const RoomPlayer&) {}
  virtual void OnMasterClientSwitched(const RoomPlayer& /*newMaster*/) {}
  virtual void OnRoomPropertiesChanged(const Properties& /*changed*/) {}
  virtual void OnPlayerPropertiesChanged(const RoomPlayer&, const Properties& /*changed*/) {}
  virtual void OnFriendListUpdated(const std::vector<FriendInfo>&) {}

  virtual void OnOwnershipRequest(int /*viewId*/, const RoomPlayer& /*requester*/) {}
  virtual void OnOwnershipChanged(int /*viewId*/, int /*newOwner*/, int /*previousOwner*/) {}
  virtual void OnInstantiate(const InstantiationRecord&) {}
  virtual void OnDestroy(int /*instantiationId*/, const std::vector<int>& /*viewIds*/) {}
  virtual void OnRemoteCall(const std::string& /*method*/, const ValueList& /*args*/, const MessageInfo&) {}

  /// Asked at the send rate for each streamed view this client owns; write nothing to skip it.
  virtual void OnSerializeWrite(int /*viewId*/, StreamBuffer&) {}
  virtual void OnSerializeRead(int /*viewId*/, StreamBuffer&, const MessageInfo&) {}
};

}  // namespace roomnet
