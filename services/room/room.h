// Room — one room of the room server: players, reservations, the event cache
// and the networked views it knows. Pure data and rules; no I/O.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "roomnet/value.h"

namespace roomserver {

using roomnet::Properties;

/// A slot index plus the generation of its occupant, like the engine's object
/// handles: once the slot is freed or reused the id reads as none, so ids can
/// be kept across frames where a pointer or a bare index would dangle.
template <class Tag>
struct SlotId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;  ///< 0: none
  explicit operator bool() const { return generation != 0; }
  bool operator==(const SlotId&) const = default;
};
using SessionId = SlotId<struct SessionTag>;
using RoomId = SlotId<struct RoomTag>;

struct RoomSettings {
  std::uint8_t maxPlayers = 0;  ///< 0 = no limit
  bool isVisible = true;
  bool isOpen = true;
  bool publishUserId = false;
  int playerTtlMs = 0;  ///< -1 = forever
  int emptyRoomTtlMs = 0;
  bool cleanupCacheOnLeave = true;
  Properties customProperties;
  std::vector<std::string> lobbyProperties;
  std::vector<std::string> plugins;
};

struct RoomSlot {
  int actor = 0;
  SessionId session;  ///< none while inactive
  std::string userId;
  std::string nickname;
  Properties properties;
  std::size_t propertiesBytes = 0;  ///< encoded size of properties
  std::set<std::uint8_t> groups;    ///< interest groups received besides 0
  bool inactive = false;
  std::int64_t inactiveUntil = 0;  ///< server ms; ignored when the room keeps players forever
  /// The user id of the player whose join reserved this seat; the player's own
  /// when it came bringing expected users; empty when it came alone.
  std::string cameWith;
};

/// A buffered remote call or an instantiation, kept encoded for replay.
struct CachedEvent {
  enum class Kind { Call, Spawn } kind = Kind::Call;
  int owner = 0;  ///< actor that caused it
  int viewId = 0;
  int instantiationId = 0;  ///< spawns: own id; calls: the instantiation their view belongs to (0 if none)
  std::string bytes;        ///< encoded ServerMessage
};

struct ViewInfo {
  int owner = 0;  ///< 0 = the room (follows the master)
  std::uint8_t group = 0;
  int instantiationId = 0;
};

struct Instantiation {
  int id = 0;
  int creator = 0;
  bool sceneObject = false;
  std::vector<int> viewIds;
};

class Room {
 public:
  Room(std::string name, std::string lobby, RoomSettings settings, std::uint64_t sequence)
      : name(std::move(name)), lobby(std::move(lobby)), settings(std::move(settings)), sequence(sequence) {}

  const std::string name;
  const std::string lobby;
  RoomSettings settings;
  const std::uint64_t sequence;  ///< creation order, for oldest-first ties
  RoomId id;                     ///< the server's id of this room

  std::map<int, RoomSlot> slots;  ///< by actor number
  int nextActor = 1;
  int master = 0;
  std::map<std::string, std::int64_t> reservations;  ///< expected user id -> expiry (server ms)
  std::map<std::string, std::string> reservedBy;     ///< expected user id -> user id of whose join listed it
  std::vector<CachedEvent> cache;
  std::size_t cacheBytes = 0;  ///< encoded bytes held in cache
  std::unordered_map<int, ViewInfo> views;
  std::map<int, Instantiation> instantiations;
  std::int64_t emptySince = -1;  ///< when the last active player left; -1 while occupied
  int streamPhaseMs = 0;         ///< offset into the send interval at which its players stream
  bool lobbyDirty = true;

  int ActiveCount() const;
  /// Seats taken: active and inactive players plus open reservations.
  int OccupiedSeats() const { return int(slots.size() + reservations.size()); }
  /// Whether userId plus the given new expected users fit under the limit.
  bool HasRoomFor(const std::string& userId, const std::vector<std::string>& expected) const;
  void Reserve(const std::vector<std::string>& expected, std::int64_t until, const std::string& by = {});
  /// Who reserved the seat `userId` is about to take ("" when none); the reservation goes.
  std::string TakeReservation(const std::string& userId);
  /// Drops expired reservations; true if any went.
  bool ExpireReservations(std::int64_t now);
  RoomSlot* FindActive(int actor);
  RoomSlot* FindByUser(const std::string& userId, bool inactiveOnly);
  /// Lowest active actor number, 0 when nobody is active.
  int LowestActiveActor() const;
  /// Owner actor of a view: recorded owner, else the id's range; room views follow the master.
  int OwnerOf(int viewId) const;
  /// Removes the actor's cached events and instantiations; returns the instantiations removed.
  std::vector<Instantiation> CleanupOwner(int actor);
  /// Removes one instantiation, its views and their cached calls.
  std::optional<Instantiation> RemoveInstantiation(int id);
  bool MatchesProperties(const Properties& expected) const;
  void AddToCache(CachedEvent e);
  /// Encoded bytes of every player's properties.
  std::size_t PlayersPropertiesBytes() const;

 private:
  void RecountCache();
};

}  // namespace roomserver
