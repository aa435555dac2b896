/*
 * Divides a room's players over two sides and turns a side into a role template and a spawn point.
 * FerroxChooseSideAction publishes the team key; that change reaches SideReferee, which on the
 * master picks a side and publishes it; the action, polling from OnUpdate, finds it and fills its
 * variables. The two halves meet only in the player properties, so a master seats itself the same
 * way as anyone else. ChooseSide and FreeSpawnPoint work on plain lists and keep no state.
 */
#include "client/spawn/side_choice.h"

#include <algorithm>
#include <limits>

#include "client/session/machine_net_proxy.h"
#include "client/session/net_names.h"
#include "client/session/role_spawn.h"
#include "client/session/room_connection.h"
#include "client/session/team_proxy.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_session.h"
#include "roomnet/room_client.h"

namespace ferrox::spawn {

const char* SideName(Side side) { return side == Side::American ? "American" : "German"; }

// Matches the exact spelling only; any other text leaves the player without a side.
std::optional<Side> SideFromName(const std::string& name) {
  if (name == "German") return Side::German;
  if (name == "American") return Side::American;
  return std::nullopt;
}

Side ChooseSide(const std::vector<SeatedPlayer>& seated, const std::string& team, int perSide) {
  int german = 0, american = 0, mateGerman = 0, mateAmerican = 0;
  for (const auto& p : seated) {
    if (!p.side) continue;
    const bool a = *p.side == Side::American;
    (a ? american : german)++;
    // An empty team means a player alone, so two players with "" are not counted as mates.
    if (!team.empty() && p.team == team) (a ? mateAmerican : mateGerman)++;
  }
  // Mates split across sides (a full side earlier) join the larger share.
  if (mateGerman + mateAmerican > 0) {
    // Mates split evenly count as German. If the chosen side is full, the head count below decides
    // instead.
    const Side mates = mateAmerican > mateGerman ? Side::American : Side::German;
    if ((mates == Side::American ? american : german) < perSide) return mates;
  }
  // With 4 German and 3 American the newcomer plays American; at 4 each, German.
  return american < german ? Side::American : Side::German;
}

std::optional<Side> PublishedSide(const roomnet::RoomClient& client, int actor) {
  const roomnet::Room* room = client.room();
  const roomnet::RoomPlayer* p = room ? room->FindPlayer(actor) : nullptr;
  if (!p) return std::nullopt;
  auto it = p->customProperties.find(kSideProperty);
  // An unknown player, a missing property and an unreadable name all come out as no side.
  return it == p->customProperties.end() ? std::nullopt : SideFromName(it->second.AsString());
}

engine::GameObject* FreeSpawnPoint(const std::vector<engine::GameObject*>& points,
                                   const std::vector<engine::Vec3>& occupied, std::size_t start, float radius) {
  if (points.empty()) return nullptr;
  engine::GameObject* best = nullptr;
  // Distances are never negative, so the first point tried always replaces this start value.
  float bestNearest = -1;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // Wraps round: start 5 with 4 points begins at index 1.
    engine::GameObject* point = points[(start + k) % points.size()];
    // With nobody on the map this stays at the maximum, so the first point tried is returned for
    // any ordinary radius.
    float nearest = std::numeric_limits<float>::max();
    for (const engine::Vec3& o : occupied) nearest = std::min(nearest, glm::distance(point->transform().position(), o));
    if (nearest > radius) return point;
    if (nearest > bestNearest) {
      bestNearest = nearest;
      best = point;
    }
  }
  return best;
}

std::vector<engine::GameObject*> SpawnPointsOf(engine::Scene& scene, Side side) {
  engine::GameObject* root = scene.FindIncludingInactive(std::string(kSpawnPointsName) + "/" + SideName(side));
  // A missing side object gives an empty list, for which FreeSpawnPoint returns null.
  return root ? root->children() : std::vector<engine::GameObject*>{};
}

engine::GameObject* RoleTemplateOf(engine::Scene& scene, Side side) {
  engine::GameObject* list = scene.FindIncludingInactive(session::kLocalRolePrefabListName);
  if (!list) return nullptr;
  // A role template that is not American counts as German; the first match in child order is used.
  for (engine::GameObject* child : list->children())
    if (session::IsRoleTemplate(child->name()) && session::IsAmericanRole(child->name()) == (side == Side::American))
      return child;
  return nullptr;
}

// ---------------------------------------------------------------- referee

roomnet::RoomClient* SideReferee::Client() const {
  session::RoomConnection* c = session::RoomConnection::For(gameObject().scene().engine());
  return c ? &c->client() : nullptr;
}

void SideReferee::Awake() {
  if (session::RoomConnection* c = session::RoomConnection::For(gameObject().scene().engine())) {
    c->AddListener(this);
    m_listening = true;
  } else {
    session::NetError("SideReferee: no room connection for this engine; sides will be given by another master");
  }
}

void SideReferee::OnDestroy() {
  // Only a listener that was added is removed. The connection is looked up again rather than kept,
  // since it may be gone by now.
  if (!m_listening) return;
  if (session::RoomConnection* c = session::RoomConnection::For(gameObject().scene().engine())) c->RemoveListener(this);
}

void SideReferee::Referee() {
  roomnet::RoomClient* client = Client();
  if (!client || !client->inRoom() || !client->isMasterClient()) return;
  const roomnet::Room& room = *client->room();
  std::vector<SeatedPlayer> seated;
  std::vector<const roomnet::RoomPlayer*> waiting;
  for (const roomnet::RoomPlayer& p : room.players) {
    // Inactive players are neither given a side nor counted towards one.
    if (p.isInactive) continue;
    SeatedPlayer s;
    auto team = p.customProperties.find(kTeamProperty);
    if (team != p.customProperties.end()) s.team = team->second.AsString();
    s.side = PublishedSide(*client, p.actorNumber);
    if (s.side) {
      // The room's published side takes over from here, so the remembered decision is no longer
      // needed.
      m_decided.erase(p.actorNumber);
    } else if (auto d = m_decided.find(p.actorNumber); d != m_decided.end()) {
      s.side = d->second;
    } else if (team != p.customProperties.end()) {
      // Having the team key, even an empty one, is what makes a player wait for a side. One
      // without it goes into the seated list with no side, which ChooseSide skips.
      waiting.push_back(&p);
      continue;  // seated below, once decided
    }
    seated.push_back(s);
  }
  // A second pass, so that newcomers are weighed against everyone already seated, whatever the
  // order of the player list.
  for (const roomnet::RoomPlayer* p : waiting) {
    SeatedPlayer s{p->customProperties.at(kTeamProperty).AsString(), std::nullopt};
    s.side = ChooseSide(seated, s.team);
    // If sending fails, nothing is recorded and the player is still waiting at the next call.
    if (!client->SetPlayerProperties(p->actorNumber, {{kSideProperty, roomnet::Value(SideName(*s.side))}})) continue;
    // Until the room echoes the property, another call would otherwise see this player without a
    // side and might choose differently.
    m_decided[p->actorNumber] = *s.side;
    session::NetDebug("SideReferee: " + p->ToString() + " plays " + SideName(*s.side));
    // Counts for the next in line: of two lone newcomers to an empty room, the first plays German
    // and the second, at 0 against 1, American.
    seated.push_back(std::move(s));
  }
}

// ---------------------------------------------------------------- action

roomnet::RoomClient* FerroxChooseSideAction::Client() const {
  engine::GameObject* self = Owner();
  if (!self) return nullptr;
  engine::GameObject* proxyObject = self->scene().Find(session::kMachineNetProxyName);
  auto* proxy = proxyObject ? proxyObject->GetComponent<session::MachineNetProxy>() : nullptr;
  // Any missing link, from the proxy object to its session, gives null, which OnEnter treats as
  // offline.
  return proxy && proxy->session() ? proxy->session()->client() : nullptr;
}

void FerroxChooseSideAction::OnEnter() {
  roomnet::RoomClient* client = Client();
  if (!client || !client->inRoom()) {
    Finish();
    const bool offline = !client || !client->isConnectedAndReady();
    if (offline && offlineEvent.IsSet())
      Fire(offlineEvent);
    else if (notInRoomEvent.IsSet())
      Fire(notInRoomEvent);
    else
      session::NetError(Location() + ": not in a room; no side to choose");
    return;
  }
  // On a respawn the side is already published, so the action finishes on entry without waiting
  // for the master.
  if (TryResolve()) return;
  const roomnet::RoomPlayer* me = client->localPlayer();
  // The key is sent even when leaderID is empty, because the referee looks for its presence and
  // not its content. Once set, it is not sent again.
  if (me && !me->customProperties.contains(kTeamProperty))
    client->SetLocalPlayerProperties({{kTeamProperty, roomnet::Value(session::TeamProxy::instance().leaderID)}});
}

void FerroxChooseSideAction::OnUpdate() {
  if (!IsFinished()) TryResolve();
}

bool FerroxChooseSideAction::TryResolve() {
  roomnet::RoomClient* client = Client();
  if (!client || !client->inRoom()) return false;
  const std::optional<Side> side = PublishedSide(*client, client->actorNumber());
  // No side yet is the normal case while the master decides; OnUpdate asks again.
  if (!side) return false;
  engine::Scene& scene = Owner()->scene();
  std::vector<engine::Vec3> occupied;
  // Inactive objects tagged "Player" do not block a spawn point.
  for (engine::GameObject* o : scene.FindGameObjectsWithTag("Player"))
    if (o->activeInHierarchy()) occupied.push_back(o->transform().position());
  // Starting at our own number spreads players who spawn in the same frame.
  engine::GameObject* point = FreeSpawnPoint(SpawnPointsOf(scene, *side), occupied,
                                             std::size_t(std::max(0, client->actorNumber())), freeRadius.Get());
  engine::GameObject* tmpl = RoleTemplateOf(scene, *side);
  if (!point)
    session::NetError(Location() + std::string(": the scene has no spawn point of the ") + SideName(*side) + " side");
  if (!tmpl) session::NetError(Location() + std::string(": no role template of the ") + SideName(*side) + " side");
  // A missing template or spawn point is stored as an empty handle and the action still finishes.
  // Later states must therefore cope with empty variables, but they do not see values left over
  // from an earlier spawn.
  if (fsm::Variable* v = sideVariable.Get()) v->value = std::string(SideName(*side));
  if (fsm::Variable* v = templateVariable.Get()) v->value = tmpl ? tmpl->handle() : engine::GameObjectHandle{};
  if (fsm::Variable* v = spawnPointVariable.Get()) v->value = point ? point->handle() : engine::GameObjectHandle{};
  Finish();
  return true;
}

}  // namespace ferrox::spawn
