#pragma once
// RoomEventRelay — the room client's listener in a RoomConnection. Every
// callback goes first to the game's own room listeners (RoomCallbackComponent
// keeps the team up to date there, so the machines see it when the bridge's
// events arrive), then to the NetworkSession and through it to the bridge.
// Afterwards it announces a few of them on the event bus:
// "OnCreateRoomSuccess" (created and entered), "OnFriendListResponse" (the
// presence list refreshed), "OnRoomPlayerConnected" / "OnRoomPlayerDisconnected"
// (one element: the player, a shared roomnet::RoomPlayer).

#include <vector>

#include "roomnet/network_session.h"
#include "roomnet/room_listener.h"

namespace ferrox::session {

class RoomEventRelay : public roomnet::RoomListener {
 public:
  explicit RoomEventRelay(roomnet::NetworkSession& session) : m_session(session) {}

  /// A listener hears callbacks until removed; adding one twice has no effect.
  void AddListener(roomnet::RoomListener* l);
  void RemoveListener(roomnet::RoomListener* l);

  void OnConnectedToService() override;
  void OnConnectedToMaster() override;
  void OnDisconnected(roomnet::DisconnectCause c) override;
  void OnConnectionFail(roomnet::DisconnectCause c) override;
  void OnFailedToConnect(roomnet::DisconnectCause c) override;
  void OnCustomAuthenticationFailed(const std::string& m) override;
  void OnMaxUsersReached() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnReceivedRoomList() override;
  void OnReceivedRoomListUpdate() override;
  void OnCreatedRoom() override;
  void OnCreateRoomFailed(roomnet::ErrorCode c, const std::string& m) override;
  void OnJoinRoomFailed(roomnet::ErrorCode c, const std::string& m) override;
  void OnRandomJoinFailed(roomnet::ErrorCode c, const std::string& m) override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnPlayerEntered(const roomnet::RoomPlayer& p) override;
  void OnPlayerLeft(const roomnet::RoomPlayer& p) override;
  void OnMasterClientSwitched(const roomnet::RoomPlayer& p) override;
  void OnRoomPropertiesChanged(const roomnet::Properties& c) override;
  void OnPlayerPropertiesChanged(const roomnet::RoomPlayer& p, const roomnet::Properties& c) override;
  void OnFriendListUpdated(const std::vector<roomnet::FriendInfo>& f) override;
  void OnOwnershipRequest(int viewId, const roomnet::RoomPlayer& p) override;
  void OnOwnershipChanged(int v, int o, int p) override;
  void OnInstantiate(const roomnet::InstantiationRecord& rec) override;
  void OnDestroy(int instantiationId, const std::vector<int>& viewIds) override;
  void OnRemoteCall(const std::string& method, const roomnet::ValueList& args,
                    const roomnet::MessageInfo& info) override;
  void OnSerializeWrite(int viewId, roomnet::StreamBuffer& buf) override;
  void OnSerializeRead(int viewId, roomnet::StreamBuffer& buf, const roomnet::MessageInfo& info) override;

 private:
  template <class F>
  void Each(const F& f);

  roomnet::NetworkSession& m_session;
  std::vector<roomnet::RoomListener*> m_listeners;
  bool m_created = false;  ///< the join in progress created its room
};

}  // namespace ferrox::session
