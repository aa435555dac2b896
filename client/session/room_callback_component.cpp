/*
 * Listens to room events and keeps TeamProxy in step with the team room. Awake registers with the
 * connection and Detach undoes it; between the two, the callbacks read the client through the
 * stored connection pointer. A failed random join can lead on to joining or creating a room for
 * the friends on the team list.
 */
#include "client/session/room_callback_component.h"

#include "client/account/player_info_proxy.h"
#include "client/core/debug_tool.h"
#include "client/session/room_connection.h"
#include "engine/scene/scene.h"

namespace ferrox::session {

// The connection pointer is not copied, so a clone registers itself in its own Awake instead of
// passing for already registered.
RoomCallbackComponent::RoomCallbackComponent(const RoomCallbackComponent& o)
    : engine::Cloneable<RoomCallbackComponent, engine::Behaviour>(o), roomnet::RoomListener(o), roomType(o.roomType) {}

RoomCallbackComponent::~RoomCallbackComponent() { Detach(); }

void RoomCallbackComponent::Awake() {
  // Guards against registering the same listener twice.
  if (m_conn) return;
  m_conn = RoomConnection::For(engine());
  if (m_conn) m_conn->AddListener(this);
}

void RoomCallbackComponent::OnDestroy() { Detach(); }

// The connection may have gone first; look it up again rather than trust the pointer.
void RoomCallbackComponent::Detach() {
  // Both OnDestroy and the destructor come here; the cleared pointer turns the second call into a
  // no-op.
  if (!m_conn) return;
  if (attached())
    if (RoomConnection* c = RoomConnection::For(engine()); c == m_conn) c->RemoveListener(this);
  m_conn = nullptr;
}

// Member changes are applied only by the room's master client, and only in a team room.
bool RoomCallbackComponent::LeadsTeamRoom() const {
  if (!m_conn) return false;
  const roomnet::RoomClient& c = m_conn->client();
  return c.inRoom() && IsTeamRoom(c.room()->customProperties) && c.isMasterClient();
}

void RoomCallbackComponent::OnPlayerEntered(const roomnet::RoomPlayer& player) {
  if (LeadsTeamRoom()) TeamProxy::instance().AddMember(player.userId);
}

void RoomCallbackComponent::OnPlayerLeft(const roomnet::RoomPlayer& player) {
  if (LeadsTeamRoom()) TeamProxy::instance().RemoveMember(player.userId);
}

void RoomCallbackComponent::OnJoinedRoom() {
  if (!m_conn) return;
  const roomnet::RoomClient& c = m_conn->client();
  if (!c.inRoom() || !IsTeamRoom(c.room()->customProperties)) return;
  const roomnet::RoomPlayer* master = c.masterClient();
  // An empty id is passed on when the room has no known master.
  TeamProxy::instance().JoinedTeamRoom(master ? master->userId : std::string());
}

// The failure information is (code, message); the line names its first element.
void RoomCallbackComponent::OnRandomJoinFailed(roomnet::ErrorCode code, const std::string&) {
  DebugTool::Log("加入队伍失败:" + std::to_string(static_cast<int>(code)));
  auto& team = TeamProxy::instance();
  // Without friends to bring along, the failure is only logged.
  if (team.friendTeamList.empty() || !m_conn) return;
  const std::string mode(TeamRoomTypeName(roomType));
  roomnet::RoomOptions options;
  options.maxPlayers = TeamProxy::TeamMaxList;
  options.playerTtlMs = 0;
  options.publishUserId = true;
  options.isVisible = true;
  options.isOpen = true;
  // The mode name serves twice: as a custom property set to true, and as the property published to
  // the lobby.
  options.lobbyProperties = {mode};
  options.customProperties[mode] = roomnet::Value(true);
  m_conn->client().JoinOrCreateRoom(MatchRoomName(account::PlayerInfoProxy::instance().uid), options,
                                    team.friendTeamList);
}

}  // namespace ferrox::session
