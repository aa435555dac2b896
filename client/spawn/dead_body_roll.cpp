/*
 * Writes and reads the per-player lists from which late joiners lay dead bodies. PublishDeadBody
 * rebuilds the local player's list from its last value plus the new death, and
 * DeadBodyRoll::Update reads the other players' lists once per stay in a room. Both go through
 * ReadBody, so an entry that fails its checks is neither republished nor laid. Ages are
 * differences of room server time, so a device's own clock plays no part.
 */
#include "client/spawn/dead_body_roll.h"

#include <algorithm>
#include <cmath>

#include "client/session/room_connection.h"
#include "client/spawn/role_net_sync.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/engine_value.h"
#include "roomnet/room_client.h"

namespace ferrox::spawn {

namespace {

constexpr float kDefaultLifetime = 30;
// A body with less time left than this is not worth laying.
constexpr float kMinSecondsLeft = 0.2f;

struct ListedBody {
  engine::Vec3 position{0};
  engine::Quat rotation{1, 0, 0, 0};
  std::int64_t diedAtMs = 0;
};

// Another player's list: entries of the wrong shape are skipped.
bool ReadBody(const roomnet::Value& v, ListedBody& out) {
  const roomnet::ValueList& e = v.AsList();
  if (e.size() != 3 || e[0].type() != roomnet::ValueType::Vec3 || e[1].type() != roomnet::ValueType::Quat) return false;
  out.position = roomnet::ToEngine(e[0]).AsVec3();
  out.rotation = roomnet::ToEngine(e[1]).AsQuat();
  out.diedAtMs = e[2].AsInt();
  // One sum covers three tests: it is NaN or infinite as soon as any coordinate is.
  if (!std::isfinite(out.position.x + out.position.y + out.position.z)) return false;
  // A rotation of almost zero length has no direction to normalise, so the body lies unrotated; a
  // NaN length fails the comparison and ends up there too.
  out.rotation = glm::length(out.rotation) > 1e-3f ? glm::normalize(out.rotation) : engine::Quat(1, 0, 0, 0);
  return true;
}

const roomnet::ValueList* ListOf(const roomnet::RoomPlayer& p) {
  auto it = p.customProperties.find(kDeadBodiesProperty);
  return it == p.customProperties.end() ? nullptr : &it->second.AsList();
}

}  // namespace

float DeadBodyLifetime(const engine::GameObject* bodyTemplate) {
  const DeadBody* d = bodyTemplate ? bodyTemplate->GetComponent<DeadBody>() : nullptr;
  return d ? d->lifetime : kDefaultLifetime;
}

void PublishDeadBody(roomnet::RoomClient& client, engine::Vec3 position, engine::Quat rotation, float lifetime) {
  const roomnet::RoomPlayer* me = client.localPlayer();
  if (!client.inRoom() || !me) return;
  const std::int64_t now = client.serverTimeMs();
  roomnet::ValueList list;
  if (const roomnet::ValueList* old = ListOf(*me))
    for (const roomnet::Value& v : *old)
      if (ListedBody b; ReadBody(v, b) && now - b.diedAtMs < std::int64_t(lifetime * 1000)) list.push_back(v);
  list.push_back(roomnet::ValueList{roomnet::FromEngine(engine::Value(position)),
                                    roomnet::FromEngine(engine::Value(rotation)), roomnet::Value(now)});
  // New deaths go in at the back, so the surplus at the front is the oldest: of 9 entries the
  // first is dropped.
  if (list.size() > kMaxListedBodies) list.erase(list.begin(), list.end() - kMaxListedBodies);
  client.SetLocalPlayerProperties({{kDeadBodiesProperty, roomnet::Value(std::move(list))}});
}

void DeadBodyRoll::OnCloned(const engine::CloneMap& map) { deadBody = map.Map(deadBody); }

void DeadBodyRoll::Update() {
  session::RoomConnection* conn = session::RoomConnection::For(engine());
  roomnet::RoomClient* client = conn ? &conn->client() : nullptr;
  // Being outside a room re-arms the roll, so the next room joined gets its own.
  if (!client || !client->inRoom()) {
    m_done = false;
    return;
  }
  // A server time of 0 counts as not known yet. Ages taken from it would be negative, and each
  // body would get its full lifetime.
  if (m_done || client->serverTimeMs() == 0) return;
  // Set before the template is checked, so a missing template ends the roll for this stay instead
  // of being retried each frame.
  m_done = true;
  m_laid = 0;
  engine::GameObject* body = deadBody.Get();
  if (!body) return;
  const float lifetime = DeadBodyLifetime(body);
  const std::int64_t now = client->serverTimeMs();
  for (const roomnet::RoomPlayer& p : client->room()->players) {
    const roomnet::ValueList* list = p.isLocal ? nullptr : ListOf(p);
    if (!list) continue;
    for (const roomnet::Value& v : *list) {
      ListedBody b;
      if (!ReadBody(v, b)) continue;
      // Only the time of death travels: each device knows the template's lifetime.
      const float left = std::min(lifetime, lifetime - float(now - b.diedAtMs) / 1000.0f);
      // With a lifetime of 30 s, a death 12 s ago leaves 18 s. The min above caps a death stamped
      // later than our reading of the server time at the full lifetime.
      if (left < kMinSecondsLeft) continue;
      engine::GameObject& laid = scene().Instantiate(*body, b.position, b.rotation);
      // DeadBody::Start reads the lifetime when it schedules the removal, so the shortened value
      // has to be in place before Start runs.
      if (auto* d = laid.GetComponent<DeadBody>()) d->lifetime = left;
      if (!laid.activeSelf()) laid.SetActive(true);
      ++m_laid;
    }
  }
}

}  // namespace ferrox::spawn
