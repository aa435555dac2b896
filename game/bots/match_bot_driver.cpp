#include "game/bots/match_bot_driver.h"

#include <algorithm>
#include <cmath>

#include "client/combat/combat_net.h"
#include "client/combat/playercontroller.h"
#include "client/combat/weaponinventory.h"
#include "client/match/scoreboard.h"
#include "client/nav/nav_mesh.h"
#include "engine/input/touch_controls.h"
#include "engine/physics/physics.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/pointer.h"
#include "roomnet/network_session.h"
#include "roomnet/network_view.h"
#include "roomnet/room_client.h"

namespace ferrox::game {

namespace {

constexpr float kChestBelowEyes = 0.4f;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

float Wrap(float deg) {
  while (deg > 180) deg -= 360;
  while (deg < -180) deg += 360;
  return deg;
}

roomnet::RoomClient* ClientOf(const engine::GameObject& o) {
  auto* v = o.GetComponent<roomnet::NetworkView>();
  return v && v->session() ? v->session()->client() : nullptr;
}

std::string SideOfActor(roomnet::RoomClient* c, int actor) {
  if (!c || !c->inRoom()) return {};
  const roomnet::RoomPlayer* p = c->room()->FindPlayer(actor);
  if (!p) return {};
  auto it = p->customProperties.find("side");
  return it == p->customProperties.end() ? std::string() : it->second.AsString();
}

}  // namespace

WeaponKind WeaponKindOf(const std::string& name) {
  const std::string n = Lower(name);
  auto has = [&](const char* part) { return n.find(part) != std::string::npos; };
  if (has("shovel")) return WeaponKind::Shovel;
  if (has("trench") || has("shotgun")) return WeaponKind::Shotgun;
  if (has("akimbo") || has("pistol") || has("luger") || has("colt")) return WeaponKind::Pistols;
  if (has("mg42") || has("mp40") || has("thompson") || has("bar") || has("stg")) return WeaponKind::MachineGun;
  if (has("panzer") || has("bazooka") || has("rocket")) return WeaponKind::Rocket;
  return WeaponKind::Rifle;
}

MatchBotDriver::MatchBotDriver() = default;
MatchBotDriver::MatchBotDriver(const MatchBotDriver& o)
    : engine::Cloneable<MatchBotDriver, engine::Behaviour>(o),
      controls(o.controls),
      player(o.player),
      objective(o.objective),
      enemyTag(o.enemyTag),
      level(o.level),
      seed(o.seed),
      degreesPerPixel(o.degreesPerPixel) {}
MatchBotDriver::~MatchBotDriver() = default;

void MatchBotDriver::Start() {
  m_brain = std::make_unique<MatchBotBrain>(BotLevelFromName(level).value_or(BotLevel::Normal),
                                            static_cast<std::uint32_t>(seed));
  std::string error;
  m_nav = nav::NavMesh::Build(nav::NavGeometry::FromScene(scene()), {}, &error);
}

engine::GameObject* MatchBotDriver::Control(const char* name) const {
  engine::GameObject* root = controls.Get();
  return root ? root->Find(name) : nullptr;
}

engine::GameObject* MatchBotDriver::OwnPlayer() const {
  for (combat::CombatNet* c : scene().FindObjectsOfType<combat::CombatNet>())
    if (c->isMine() && !c->gameObject().destroyQueued()) return &c->gameObject();
  engine::GameObject* p = player.Get();
  return p && p->activeInHierarchy() ? p : nullptr;
}

BotSenses MatchBotDriver::Sense(engine::GameObject& me) {
  BotSenses s;
  auto* body = me.GetComponent<combat::playercontroller>();
  engine::GameObject* eyes = body ? body->mycamera.Get() : nullptr;
  s.eyes = eyes ? eyes->transform().position() : me.transform().position() + engine::Vec3(0, 1.6f, 0);
  const engine::Vec3 fwd = eyes ? eyes->transform().forward() : me.transform().forward();
  const engine::Vec2 facing = AnglesTo(engine::Vec3(0), fwd);
  s.yawDeg = facing.x;
  s.pitchDeg = facing.y;

  // Who counts as an enemy: other players' roles of the other side, or tagged objects.
  std::vector<engine::GameObject*> enemies;
  roomnet::RoomClient* client = ClientOf(me);
  const std::string mySide = client ? SideOfActor(client, client->actorNumber()) : std::string();
  for (combat::CombatNet* c : scene().FindObjectsOfType<combat::CombatNet>()) {
    engine::GameObject& o = c->gameObject();
    if (&o == &me || c->isMine() || !o.activeInHierarchy()) continue;
    auto* v = o.GetComponent<roomnet::NetworkView>();
    const std::string side = v ? SideOfActor(client, v->ownerActor()) : std::string();
    auto* pc = o.GetComponent<combat::playercontroller>();
    if (!side.empty() && side != mySide && (!pc || pc->hitpoints > 0)) enemies.push_back(&o);
  }
  if (!enemyTag.empty())
    for (engine::GameObject* o : scene().FindGameObjectsWithTag(enemyTag))
      if (o->activeInHierarchy()) enemies.push_back(o);

  const float halfFov = BotTuning::For(m_brain->level()).fieldOfViewDeg / 2;
  for (engine::GameObject* e : enemies) {
    const bool role = e->GetComponent<combat::playercontroller>() != nullptr;
    const engine::Vec3 chest = e->transform().position() + engine::Vec3(0, role ? 1.6f - kChestBelowEyes : 0, 0);
    const engine::Vec2 a = AnglesTo(s.eyes, chest);
    if (std::abs(Wrap(a.x - s.yawDeg)) > halfFov) continue;
    const engine::Vec3 d = chest - s.eyes;
    const float dist = glm::length(d);
    if (dist < 1e-3f) continue;
    // Seen when nothing but the enemy itself (or the own body) is in the way.
    bool seen = true;
    for (const engine::RaycastHit& h : engine::Physics::RaycastAll(s.eyes, d / dist, dist - 0.2f)) {
      bool mine = false, theirs = false;
      for (engine::GameObject* o = h.gameObject(); o; o = o->parent()) {
        mine = mine || o == &me;
        theirs = theirs || o == e;
      }
      if (!mine && !theirs) seen = false;
    }
    if (seen) {
      int id = 0;
      if (auto* v = e->GetComponent<roomnet::NetworkView>()) id = v->ownerActor();
      if (!id) id = static_cast<int>(reinterpret_cast<std::uintptr_t>(e) & 0x7fffffff);
      s.visible.push_back({id, chest});
    }
  }
  if (!s.visible.empty()) m_lastSeen = s.visible.front().position;

  if (auto* inv = me.GetComponent<combat::weaponinventory>()) {
    for (const auto& w : inv->weapons)
      if (engine::GameObject* o = w.Get()) s.carried.push_back(WeaponKindOf(o->name()));
    if (inv->selectedweapon >= 0 && inv->selectedweapon < int(inv->weapons.size()))
      if (engine::GameObject* o = inv->weapons[static_cast<std::size_t>(inv->selectedweapon)].Get())
        s.held = WeaponKindOf(o->name());
    s.magazine = inv->currentammo;
    m_magazineSize = std::max(m_magazineSize, inv->currentammo);
    s.magazineSize = m_magazineSize;
    s.reserve = 1;  // the label says whether any is left; a refused reload costs nothing
    s.reloading = !inv->canswitch;
    s.grenades = inv->grenade;
  }

  // The way: a path to where an enemy was seen last, else to the objective.
  m_repath -= engine::Time::deltaTime();
  const engine::GameObject* goal = objective.Get();
  if (m_nav && m_repath <= 0 && (m_lastSeen || goal)) {
    m_repath = 1;
    const engine::Vec3 to = m_lastSeen ? *m_lastSeen : goal->transform().position();
    m_path = m_nav->FindPath(me.transform().position(), to).corners;
  }
  const engine::Vec3 feet = me.transform().position();
  while (!m_path.empty() && glm::length(engine::Vec2(m_path.front().x - feet.x, m_path.front().z - feet.z)) < 0.8f)
    m_path.erase(m_path.begin());
  if (!m_path.empty()) s.waypoint = m_path.front() + engine::Vec3(0, 1.6f, 0);
  return s;
}

void MatchBotDriver::Apply(const TouchIntent& in) {
  if (engine::GameObject* stick = Control("MoveStick"))
    if (auto* ts = stick->GetComponent<engine::TouchStick>()) {
      const engine::Vec2 target = in.stick * ts->radius;
      if (in.stick == engine::Vec2(0, 0)) {
        if (ts->held()) engine::Pointer::DragEnd(*stick);
      } else if (!ts->held()) {
        engine::Pointer::DragStart(*stick, target);
      } else if (target != m_stick) {
        engine::Pointer::DragMove(*stick, target - m_stick);
      }
      m_stick = in.stick == engine::Vec2(0, 0) ? engine::Vec2(0, 0) : target;
    }
  if (in.turnDeg != 0 || in.pitchDeg != 0)
    if (engine::GameObject* look = Control("LookArea"))
      engine::Pointer::Drag(*look, {in.turnDeg / degreesPerPixel, -in.pitchDeg / degreesPerPixel});
  if (engine::GameObject* fire = Control("Fire1")) {
    if (in.fire && !m_fireHeld) {
      engine::Pointer::Press(*fire);
      ++shots;
    } else if (!in.fire && m_fireHeld) {
      engine::Pointer::Release(*fire);
    }
    m_fireHeld = in.fire;
  }
  auto tap = [&](bool want, const char* name, int* count) {
    if (!want) return;
    if (engine::GameObject* b = Control(name)) {
      engine::Pointer::Click(*b);
      if (count) ++*count;
    }
  };
  tap(in.reload, "Reload", nullptr);
  tap(in.switchWeapon, "SwitchWeapon", nullptr);
  tap(in.melee, "Melee", &melees);
  tap(in.grenade, "ThrowGrenade", &grenades);
}

void MatchBotDriver::Update() {
  if (!m_brain) return;
  engine::GameObject* me = OwnPlayer();
  if (!me) {
    if (m_fireHeld)
      if (engine::GameObject* fire = Control("Fire1")) engine::Pointer::Release(*fire);
    m_fireHeld = false;
    m_path.clear();
    return;
  }
  Apply(m_brain->Think(Sense(*me), engine::Time::deltaTime()));
}

}  // namespace ferrox::game
