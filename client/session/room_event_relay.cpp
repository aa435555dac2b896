/*
 * Fans each room-client callback out to the registered listeners, in the order they were added,
 * and then to the session. Callbacks that need nothing more are generated by one macro; those
 * written out by hand also post to the event bus or keep m_created, which carries the news of a
 * creation from OnCreatedRoom to the next OnJoinedRoom. All of them reach the listeners through
 * Each, which copes with a list that changes during the round.
 */
#include "client/session/room_event_relay.h"

#include <algorithm>
#include <memory>

#include "client/core/event_dispatch.h"
#include "client/core/game_event_enum.h"

namespace ferrox::session {
namespace {

void Post(GameEventEnum key, const engine::ParamArr& args = {}) {
  EventDispatch::instance().SendEvent(ToString(key), args);
}

// The event carries a shared copy of the player, so a handler may keep it after the callback's
// reference has ended, for instance when the player has just left.
engine::ParamArr PlayerArg(const roomnet::RoomPlayer& p) {
  return {engine::Value::FromShared(std::make_shared<const roomnet::RoomPlayer>(p))};
}

}  // namespace

void RoomEventRelay::AddListener(roomnet::RoomListener* l) {
  if (l && std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end()) m_listeners.push_back(l);
}

void RoomEventRelay::RemoveListener(roomnet::RoomListener* l) { std::erase(m_listeners, l); }

// A listener may remove itself or another one from inside a callback.
template <class F>
void RoomEventRelay::Each(const F& f) {
  // Iterating over a copy keeps the loop valid while callbacks edit m_listeners. The lookup in the
  // live list then skips whoever was removed meanwhile: with A, B and C, if A removes B, B is
  // passed over and C still hears the callback. A listener added during the round first hears the
  // next one.
  const auto snapshot = m_listeners;
  for (roomnet::RoomListener* l : snapshot)
    if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) f(*l);
}

// Params and Args bring their own parentheses, so commas inside them do not split the macro's
// arguments. OnDisconnected thus becomes l.OnDisconnected(c) for each listener and then
// m_session.OnDisconnected(c). Reference parameters such as a StreamBuffer are the same object for
// the listeners and the session.
#define FERROX_RELAY(Name, Params, Args)                  \
  void RoomEventRelay::Name Params {                      \
    Each([&](roomnet::RoomListener& l) { l.Name Args; }); \
    m_session.Name Args;                                  \
  }

FERROX_RELAY(OnConnectedToService, (), ())
FERROX_RELAY(OnConnectedToMaster, (), ())
FERROX_RELAY(OnDisconnected, (roomnet::DisconnectCause c), (c))
FERROX_RELAY(OnConnectionFail, (roomnet::DisconnectCause c), (c))
FERROX_RELAY(OnFailedToConnect, (roomnet::DisconnectCause c), (c))
FERROX_RELAY(OnCustomAuthenticationFailed, (const std::string& m), (m))
FERROX_RELAY(OnMaxUsersReached, (), ())
FERROX_RELAY(OnJoinedLobby, (), ())
FERROX_RELAY(OnLeftLobby, (), ())
FERROX_RELAY(OnReceivedRoomList, (), ())
FERROX_RELAY(OnReceivedRoomListUpdate, (), ())
FERROX_RELAY(OnCreateRoomFailed, (roomnet::ErrorCode c, const std::string& m), (c, m))
FERROX_RELAY(OnJoinRoomFailed, (roomnet::ErrorCode c, const std::string& m), (c, m))
FERROX_RELAY(OnRandomJoinFailed, (roomnet::ErrorCode c, const std::string& m), (c, m))
FERROX_RELAY(OnLeftRoom, (), ())
FERROX_RELAY(OnMasterClientSwitched, (const roomnet::RoomPlayer& p), (p))
FERROX_RELAY(OnRoomPropertiesChanged, (const roomnet::Properties& c), (c))
FERROX_RELAY(OnPlayerPropertiesChanged, (const roomnet::RoomPlayer& p, const roomnet::Properties& c), (p, c))
FERROX_RELAY(OnOwnershipRequest, (int viewId, const roomnet::RoomPlayer& p), (viewId, p))
FERROX_RELAY(OnOwnershipChanged, (int v, int o, int p), (v, o, p))
FERROX_RELAY(OnInstantiate, (const roomnet::InstantiationRecord& rec), (rec))
FERROX_RELAY(OnDestroy, (int instantiationId, const std::vector<int>& viewIds), (instantiationId, viewIds))
FERROX_RELAY(OnRemoteCall,
             (const std::string& method, const roomnet::ValueList& args, const roomnet::MessageInfo& info),
             (method, args, info))
FERROX_RELAY(OnSerializeWrite, (int viewId, roomnet::StreamBuffer& buf), (viewId, buf))
FERROX_RELAY(OnSerializeRead, (int viewId, roomnet::StreamBuffer& buf, const roomnet::MessageInfo& info),
             (viewId, buf, info))

#undef FERROX_RELAY

void RoomEventRelay::OnCreatedRoom() {
  m_created = true;
  Each([&](roomnet::RoomListener& l) { l.OnCreatedRoom(); });
  m_session.OnCreatedRoom();
}

// The room client reports the creation just before the join; the bus hears
// of it once the room is entered.
void RoomEventRelay::OnJoinedRoom() {
  const bool created = m_created;
  // Cleared before the listeners run, so a creation is announced for one join only: create and
  // enter posts OnCreateRoomSuccess, while a later join of an existing room finds false and posts
  // nothing.
  m_created = false;
  Each([&](roomnet::RoomListener& l) { l.OnJoinedRoom(); });
  m_session.OnJoinedRoom();
  if (created) Post(GameEventEnum::OnCreateRoomSuccess);
}

void RoomEventRelay::OnPlayerEntered(const roomnet::RoomPlayer& p) {
  Each([&](roomnet::RoomListener& l) { l.OnPlayerEntered(p); });
  m_session.OnPlayerEntered(p);
  Post(GameEventEnum::OnRoomPlayerConnected, PlayerArg(p));
}

void RoomEventRelay::OnPlayerLeft(const roomnet::RoomPlayer& p) {
  Each([&](roomnet::RoomListener& l) { l.OnPlayerLeft(p); });
  m_session.OnPlayerLeft(p);
  Post(GameEventEnum::OnRoomPlayerDisconnected, PlayerArg(p));
}

void RoomEventRelay::OnFriendListUpdated(const std::vector<roomnet::FriendInfo>& f) {
  Each([&](roomnet::RoomListener& l) { l.OnFriendListUpdated(f); });
  m_session.OnFriendListUpdated(f);
  Post(GameEventEnum::OnFriendListResponse);
}

}  // namespace ferrox::session
