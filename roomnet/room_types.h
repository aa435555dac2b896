// Plain data the room client hands to its caller: options, rooms, players,
// friends, spawn records and remote-call info.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "roomnet/protocol.h"
#include "roomnet/value.h"

namespace roomnet {

/// Settings for a room to be created. Unset optionals keep the server's default.
struct RoomOptions {
  std::uint8_t maxPlayers = 0;  ///< 0 = no limit
  bool isVisible = true;
  bool isOpen = true;
  std::optional<bool> publishUserId;
  std::optional<int> playerTtlMs;  ///< -1 = keep inactive players forever
  std::optional<int> emptyRoomTtlMs;
  std::optional<bool> cleanupCacheOnLeave;
  Properties customProperties;
  std::vector<std::string> lobbyProperties;  ///< names of custom properties listed in the lobby
  std::vector<std::string> plugins;
};

/// One room of the lobby's list.
struct RoomInfo {
  std::string name;
  int playerCount = 0;
  std::uint8_t maxPlayers = 0;
  bool isOpen = true;
  Properties customProperties;  ///< lobby-listed properties only
};

struct RoomPlayer {
  int actorNumber = 0;
  std::string userId;  ///< empty unless the room publishes user ids (or it is us)
  std::string nickname;
  Properties customProperties;
  bool isLocal = false;
  bool isMaster = false;
  bool isInactive = false;
  std::string ToString() const;  ///< "#3 'nick'" for logs
};

/// The room we are in.
struct Room {
  std::string name;
  std::uint8_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  bool publishUserId = false;
  int playerTtlMs = 0;
  int emptyRoomTtlMs = 0;
  bool cleanupCacheOnLeave = true;
  Properties customProperties;
  std::vector<std::string> lobbyProperties;
  std::vector<std::string> plugins;
  std::vector<std::string> expectedUsers;
  int masterActor = 0;
  std::vector<RoomPlayer> players;  ///< in actor order
  const RoomPlayer* FindPlayer(int actor) const;
};

struct FriendInfo {
  std::string userId;
  bool isOnline = false;
  bool isInRoom = false;
  std::string room;
};

/// Who sent a remote call / stream / spawn, and when (server time, ms).
struct MessageInfo {
  int senderActor = 0;  ///< 0 = the room itself
  std::int64_t serverTimeMs = 0;
  int viewId = 0;
};

/// The record of a networked instantiation.
struct InstantiationRecord {
  std::string templateName;
  Vec3 position;
  Quat rotation;
  std::uint8_t group = 0;
  std::vector<int> viewIds;
  std::optional<ValueList> data;
  std::int64_t serverTimeMs = 0;
  int instantiationId = 0;
  int creatorActor = 0;
  bool sceneObject = false;
  int levelPrefix = 0;  ///< the creator's level prefix at the time of the spawn
};

struct ServerCounts {
  int playersOnServer = 0;
  int playersInRooms = 0;
  int rooms = 0;
};

}  // namespace roomnet
