/*
 * Keeps the seats, reservations, cached events and view ownership of one room consistent with each
 * other. Seats are counted over slots plus reservations, so a joining user's reservation has to be
 * taken when the slot is filled. Removing instantiations also drops their views and cached events
 * and then recounts the cached bytes. There is no locking and no clock: callers pass the time in.
 */
#include "services/room/room.h"

#include <algorithm>

#include "roomnet/protocol.h"

namespace roomserver {

int Room::ActiveCount() const {
  int n = 0;
  for (const auto& [a, s] : slots) n += s.inactive ? 0 : 1;
  return n;
}

bool Room::HasRoomFor(const std::string& userId, const std::vector<std::string>& expected) const {
  if (settings.maxPlayers == 0) return true;
  int taken = OccupiedSeats();
  // With a limit of 4, two slots and the joiner's own reservation, taken falls from 3 to 2; one
  // new expected user makes needed 2, and 4 fits.
  if (reservations.count(userId)) --taken;  // the joiner's own reserved seat
  int needed = 1;
  for (const auto& u : expected) {
    // Already counted: the joiner in needed, a reserved user in taken.
    if (u == userId || reservations.count(u)) continue;
    bool present = false;
    for (const auto& [a, s] : slots) present = present || s.userId == u;
    if (!present) ++needed;
  }
  return taken + needed <= settings.maxPlayers;
}

void Room::Reserve(const std::vector<std::string>& expected, std::int64_t until, const std::string& by) {
  for (const auto& u : expected) {
    if (u.empty()) continue;
    bool present = false;
    for (const auto& [a, s] : slots) present = present || s.userId == u;
    // Anyone with a slot, even an inactive one, already holds a seat. For the rest, a repeated
    // reservation replaces both expiry and reserver.
    if (present) continue;
    reservations[u] = until;
    reservedBy[u] = by;
  }
}

std::string Room::TakeReservation(const std::string& userId) {
  std::string by;
  if (reservations.erase(userId))
    if (auto it = reservedBy.find(userId); it != reservedBy.end()) by = it->second;
  reservedBy.erase(userId);
  return by;
}

bool Room::ExpireReservations(std::int64_t now) {
  bool any = false;
  for (auto it = reservations.begin(); it != reservations.end();) {
    // A reservation is over at its expiry time, not after it. Both maps lose the entry together.
    if (it->second <= now) {
      reservedBy.erase(it->first);
      it = reservations.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

RoomSlot* Room::FindActive(int actor) {
  auto it = slots.find(actor);
  return it != slots.end() && !it->second.inactive ? &it->second : nullptr;
}

RoomSlot* Room::FindByUser(const std::string& userId, bool inactiveOnly) {
  for (auto& [a, s] : slots)
    if (s.userId == userId && (!inactiveOnly || s.inactive)) return &s;
  return nullptr;
}

// The map is ordered by actor number, so the first active slot is the lowest.
int Room::LowestActiveActor() const {
  for (const auto& [a, s] : slots)
    if (!s.inactive) return a;
  return 0;
}

int Room::OwnerOf(int viewId) const {
  auto it = views.find(viewId);
  // Ids below kMaxViewIds divide to 0, the room; the next kMaxViewIds ids belong to actor 1. An
  // inactive owner still has a slot and keeps its views.
  int owner = it != views.end() ? it->second.owner : viewId / roomnet::kMaxViewIds;
  // Room views, and views whose owner is gone for good, are the master's.
  if (owner == 0 || !slots.count(owner)) return master;
  return owner;
}

std::vector<Instantiation> Room::CleanupOwner(int actor) {
  std::vector<Instantiation> removed;
  for (auto it = instantiations.begin(); it != instantiations.end();) {
    if (it->second.creator == actor && !it->second.sceneObject) {
      for (int v : it->second.viewIds) views.erase(v);
      removed.push_back(std::move(it->second));
      it = instantiations.erase(it);
    } else {
      ++it;
    }
  }
  std::set<int> gone;
  for (const auto& i : removed) gone.insert(i.id);
  std::erase_if(cache, [&](const CachedEvent& e) {
    // Calls that other players made on the removed objects go too, since a replay would find no
    // view for them.
    return e.owner == actor || (e.instantiationId != 0 && gone.count(e.instantiationId));
  });
  RecountCache();
  return removed;
}

std::optional<Instantiation> Room::RemoveInstantiation(int id) {
  auto it = instantiations.find(id);
  if (it == instantiations.end()) return std::nullopt;
  Instantiation inst = std::move(it->second);
  instantiations.erase(it);
  for (int v : inst.viewIds) views.erase(v);
  std::erase_if(cache, [&](const CachedEvent& e) { return e.instantiationId == id; });
  RecountCache();
  return inst;
}

// Every expected pair must be present and equal; an empty set matches any room.
bool Room::MatchesProperties(const Properties& expected) const {
  for (const auto& [k, v] : expected) {
    auto it = settings.customProperties.find(k);
    if (it == settings.customProperties.end() || !(it->second == v)) return false;
  }
  return true;
}

void Room::AddToCache(CachedEvent e) {
  // Counted before the move, which may leave the string empty.
  cacheBytes += e.bytes.size();
  cache.push_back(std::move(e));
}

void Room::RecountCache() {
  cacheBytes = 0;
  for (const auto& e : cache) cacheBytes += e.bytes.size();
}

std::size_t Room::PlayersPropertiesBytes() const {
  std::size_t n = 0;
  for (const auto& [a, slot] : slots) n += slot.propertiesBytes;
  return n;
}

}  // namespace roomserver
