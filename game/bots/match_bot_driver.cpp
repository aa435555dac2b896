/*
 * Runs one bot body by turning the live scene into senses, handing them to the brain and replaying
 * its answer as pointer events. LateUpdate sets the order: find the body, Sense, Think, store the
 * answer, FollowPath, Apply. Part of the answer goes round again, since the cover request, the
 * threat and the path stored in one frame are what Sense reads in the next. RefreshRoster caches
 * who counts as enemy, barrel or pick-up; positions and sight lines are tested afresh every frame.
 * Flags for the held buttons let presses and releases go out only on a change.
 */
#include "game/bots/match_bot_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/combat/combat_net.h"
#include "client/combat/explosives.h"
#include "client/combat/shared_objects.h"
#include "client/combat/playercontroller.h"
#include "client/combat/weaponinventory.h"
#include "client/match/scoreboard.h"
#include "client/nav/nav_mesh.h"
#include "engine/audio/audio_mixer.h"
#include "engine/input/touch_controls.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/pointer.h"
#include "game/bots/talk_bot.h"
#include "roomnet/network_session.h"
#include "roomnet/network_view.h"
#include "roomnet/room_client.h"

namespace ferrox::game {

namespace {

constexpr float kChestBelowEyes = 0.4f;
// Who is who (roles and their sides, barrels, boxes) is looked up this often;
// where they are and whether they are in sight, every frame.
constexpr float kRosterSeconds = 0.5f;

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Brings an angle into -180..180 so that differences across the seam stay small: bearing 175
// against a facing of -175 is 350 raw and -10 wrapped.
float Wrap(float deg) {
  while (deg > 180) deg -= 360;
  while (deg < -180) deg += 360;
  return deg;
}

roomnet::RoomClient* ClientOf(const engine::GameObject& o) {
  auto* v = o.GetComponent<roomnet::NetworkView>();
  return v && v->session() ? v->session()->client() : nullptr;
}

// Walks up the parents, so a hit on a child collider counts as a hit on the whole object; the root
// itself counts too.
bool Within(const engine::GameObject* o, const engine::GameObject& root) {
  for (; o; o = o->parent())
    if (o == &root) return true;
  return false;
}

// Looks up the parents for a player's controller, so that CoverFrom does not take a body standing
// in the line for a wall.
bool IsRole(const engine::GameObject* o) {
  for (; o; o = o->parent())
    if (o->GetComponent<combat::playercontroller>()) return true;
  return false;
}

/// The magazine and reserve a "magazine / reserve" label shows; none for an empty label.
std::optional<std::pair<int, int>> ParseAmmoLabel(const std::string& text) {
  int magazine = 0, reserve = 0;
  // Both numbers must be read, or the label counts as having none. "8 / 40" gives 8 and 40, while
  // an empty label gives nothing and Sense then reports no reserve.
  if (std::sscanf(text.c_str(), "%d / %d", &magazine, &reserve) != 2) return std::nullopt;
  return std::pair{magazine, reserve};
}

// Empty means unknown: no client, not in a room, no such player or no side set yet. RefreshRoster
// never counts a role with an empty side as an enemy.
std::string SideOfActor(roomnet::RoomClient* c, int actor) {
  if (!c || !c->inRoom()) return {};
  const roomnet::RoomPlayer* p = c->room()->FindPlayer(actor);
  if (!p) return {};
  auto it = p->customProperties.find("side");
  return it == p->customProperties.end() ? std::string() : it->second.AsString();
}

}  // namespace

// Matches parts of the name without regard to case, and the first match wins, so the order of the
// tests matters: "Akimbo_Thompson" gives Pistols because that test comes before the machine guns.
// A name that matches nothing is a Rifle.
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
// Copies the settings only. The brain, the mesh, the held buttons and the counters start fresh in
// the clone, and Start builds its own brain. A new public setting must be added to this list, or
// clones fall back to its default.
MatchBotDriver::MatchBotDriver(const MatchBotDriver& o)
    : engine::Cloneable<MatchBotDriver, engine::Behaviour>(o),
      controls(o.controls),
      player(o.player),
      objective(o.objective),
      enemyTag(o.enemyTag),
      level(o.level),
      seed(o.seed),
      degreesPerPixel(o.degreesPerPixel),
      ammoTag(o.ammoTag),
      barrelTag(o.barrelTag),
      talkButton(o.talkButton),
      calloutSeconds(o.calloutSeconds),
      hearingRange(o.hearingRange),
      loudClips(o.loudClips) {}
MatchBotDriver::~MatchBotDriver() = default;

void MatchBotDriver::Start() {
  // An unknown level name falls back to Normal. The seed makes the brain's random choices
  // repeatable.
  m_brain = std::make_unique<MatchBotBrain>(BotLevelFromName(level).value_or(BotLevel::Normal),
                                            static_cast<std::uint32_t>(seed));
  std::string error;
  // The rest copes with a null mesh: FollowPath then keeps no path and CoverFrom uses its
  // candidate spots without moving them onto walkable ground.
  m_nav = nav::NavMesh::Build(nav::NavGeometry::FromScene(scene()), {}, &error);
  m_heardUpTo = engine().audio().events().size();  // what sounded before the bot was there is not news
}

engine::GameObject* MatchBotDriver::Control(const char* name) const {
  engine::GameObject* root = controls.Get();
  return root ? root->Find(name) : nullptr;
}

engine::GameObject* MatchBotDriver::OwnPlayer() const {
  // A networked role this client owns comes before the configured player. One already queued for
  // destruction is passed over, so that a new body can be picked up while the old one still
  // exists.
  for (combat::CombatNet* c : scene().FindObjectsOfType<combat::CombatNet>())
    if (c->isMine() && !c->gameObject().destroyQueued()) return &c->gameObject();
  engine::GameObject* p = player.Get();
  return p && p->activeInHierarchy() ? p : nullptr;
}

BotSenses MatchBotDriver::Sense(engine::GameObject& me) {
  BotSenses s;
  auto* body = me.GetComponent<combat::playercontroller>();
  engine::GameObject* eyes = body ? body->mycamera.Get() : nullptr;
  // Without a camera the eyes are put 1.6 m above the body's position, the same height used below
  // for enemies and path corners.
  s.eyes = eyes ? eyes->transform().position() : me.transform().position() + engine::Vec3(0, 1.6f, 0);
  const engine::Vec3 fwd = eyes ? eyes->transform().forward() : me.transform().forward();
  // Looking from the origin towards the forward vector gives the facing in the same yaw and pitch
  // convention as the bearings compared with it below.
  const engine::Vec2 facing = AnglesTo(engine::Vec3(0), fwd);
  s.yawDeg = facing.x;
  s.pitchDeg = facing.y;

  // The age starts out huge and LateUpdate sets it to the limit for a new body, so the first look
  // with any body always rebuilds the lists.
  if (m_rosterAge >= kRosterSeconds) RefreshRoster(me);
  m_rosterAge += engine::Time::deltaTime();

  const float halfFov = BotTuning::For(m_brain->level()).fieldOfViewDeg / 2;
  // In the field of view, and nothing but the thing itself (or the own body) in the way.
  auto seen = [&](const engine::GameObject& thing, engine::Vec3 at) {
    // Only the horizontal bearing is tested, against half the angle on each side: a field of 90
    // degrees admits 45 to the left and 45 to the right, at any height.
    if (std::abs(Wrap(AnglesTo(s.eyes, at).x - s.yawDeg)) > halfFov) return false;
    const engine::Vec3 d = at - s.eyes;
    const float dist = glm::length(d);
    if (dist < 1e-3f) return false;
    // All hits are examined instead of the first, because the ray starts inside the own body and
    // may touch its colliders. It ends 0.2 m short, so a surface right at the target point does
    // not hide it.
    for (const engine::RaycastHit& h : engine::Physics::RaycastAll(s.eyes, d / dist, dist - 0.2f))
      if (!Within(h.gameObject(), me) && !Within(h.gameObject(), thing)) return false;
    return true;
  };
  for (const engine::GameObjectHandle& h : m_enemies) {
    engine::GameObject* e = h.Get();
    if (!e || !e->activeInHierarchy()) continue;
    auto* pc = e->GetComponent<combat::playercontroller>();
    // A role's position is at its feet, so its chest is 1.6 - 0.4 = 1.2 m above. A tagged object
    // without a controller is aimed at by its own position.
    const engine::Vec3 chest = e->transform().position() + engine::Vec3(0, pc ? 1.6f - kChestBelowEyes : 0, 0);
    if ((pc && pc->hitpoints <= 0) || !seen(*e, chest)) continue;
    int id = 0;
    if (auto* v = e->GetComponent<roomnet::NetworkView>()) id = v->ownerActor();
    // Without an owning actor the id comes from the object's address, which stays the same while
    // the object lives. The mask keeps it from being negative.
    if (!id) id = static_cast<int>(reinterpret_cast<std::uintptr_t>(e) & 0x7fffffff);
    s.visible.push_back({id, chest});
  }
  // Barrels matter only with an enemy in sight.
  if (!s.visible.empty())
    for (const engine::GameObjectHandle& h : m_barrels)
      if (engine::GameObject* b = h.Get(); b && b->activeInHierarchy() && seen(*b, b->transform().position()))
        s.barrels.push_back(b->transform().position());

  const engine::Vec3 feet = me.transform().position();
  {
    float nearest = 1e9f;
    for (const engine::GameObjectHandle& h : m_pickups) {
      engine::GameObject* a = h.Get();
      if (!a || !a->activeInHierarchy()) continue;
      if (auto* c = a->GetComponent<engine::Collider>(); c && !c->enabled()) continue;  // taken, not back yet
      const float d = glm::length(a->transform().position() - feet);
      if (d < nearest) {
        nearest = d;
        s.ammo = a->transform().position();
      }
    }
  }
  s.heard = Hear(me);
  // Without a controller or with a maximum of zero, health stays at its default of 1, which also
  // avoids a division by zero.
  if (body && body->maxhitpoints > 0) s.health = body->hitpoints / body->maxhitpoints;

  if (auto* inv = me.GetComponent<combat::weaponinventory>()) {
    for (const auto& w : inv->weapons)
      if (engine::GameObject* o = w.Get()) s.carried.push_back(WeaponKindOf(o->name()));
    // The selected index is checked against both ends, so a stale or negative selection leaves the
    // default weapon kind in place.
    if (inv->selectedweapon >= 0 && inv->selectedweapon < int(inv->weapons.size()))
      if (engine::GameObject* o = inv->weapons[static_cast<std::size_t>(inv->selectedweapon)].Get())
        s.held = WeaponKindOf(o->name());
    // The label as the screen shows it: "magazine / reserve", empty for a weapon without rounds.
    const std::string label = inv->ammotext.Get() ? inv->ammotext.Get()->text() : inv->AmmoLabel();
    s.magazine = inv->currentammo;
    m_magazineSize = std::max(m_magazineSize, inv->currentammo);
    if (auto ammo = ParseAmmoLabel(label)) {
      s.reserve = ammo->second;
      s.magazineSize = m_magazineSize;
    } else {
      s.reserve = 0;
      s.magazineSize = 0;
    }
    s.reloading = !inv->canswitch;
    s.grenades = inv->grenade;
  }

  if (m_wantCover) {
    // A spot found is kept for a second, so the bot does not change its mind every frame; while
    // none is found, the search is repeated each frame. Dropping the request clears the spot, so
    // the next fight starts with a new search.
    if (m_coverAge > 1 || !m_cover) {
      m_cover = CoverFrom(feet, m_threat);
      m_coverAge = 0;
    }
    s.cover = m_cover;
  } else {
    m_cover.reset();
  }
  m_coverAge += engine::Time::deltaTime();

  // Corners passed are dropped; a ladder's top is reached only up there.
  while (!m_path.empty() && glm::length(engine::Vec2(m_path.front().x - feet.x, m_path.front().z - feet.z)) < 0.8f &&
         std::abs(m_path.front().y - feet.y) < 1.2f)
    m_path.erase(m_path.begin());
  if (!m_path.empty()) s.waypoint = m_path.front() + engine::Vec3(0, 1.6f, 0);
  return s;
}

void MatchBotDriver::RefreshRoster(engine::GameObject& me) {
  m_rosterAge = 0;
  m_enemies.clear();
  m_barrels.clear();
  m_pickups.clear();
  // Other players' roles of the other side, and tagged objects.
  roomnet::RoomClient* client = ClientOf(me);
  const std::string mySide = client ? SideOfActor(client, client->actorNumber()) : std::string();
  for (combat::CombatNet* c : scene().FindObjectsOfType<combat::CombatNet>()) {
    engine::GameObject& o = c->gameObject();
    // Roles this client owns are left out besides the current body, so an old body of its own is
    // not taken for an enemy.
    if (&o == &me || c->isMine()) continue;
    auto* v = o.GetComponent<roomnet::NetworkView>();
    const std::string side = v ? SideOfActor(client, v->ownerActor()) : std::string();
    if (!side.empty() && side != mySide) m_enemies.emplace_back(&o);
  }
  auto tagged = [&](const std::string& tag, std::vector<engine::GameObjectHandle>& into) {
    if (!tag.empty())
      for (engine::GameObject* o : scene().FindGameObjectsWithTag(tag)) into.emplace_back(o);
  };
  tagged(enemyTag, m_enemies);
  tagged(barrelTag, m_barrels);
  tagged(ammoTag, m_pickups);
}

// Reads the mixer events added since the last call and returns the position of the nearest loud
// one that is not the bot's own.
std::optional<engine::Vec3> MatchBotDriver::Hear(const engine::GameObject& me) {
  const std::vector<engine::AudioEvent>& events = engine().audio().events();
  if (m_heardUpTo > events.size()) m_heardUpTo = 0;  // the mixer's record was cleared
  std::optional<engine::Vec3> heard;
  float nearest = hearingRange;
  const engine::Vec3 at = me.transform().position();
  std::string mine;
  for (std::size_t i = m_heardUpTo; i < events.size(); ++i) {
    const engine::AudioEvent& e = events[i];
    if (e.kind != engine::AudioEvent::Kind::Play && e.kind != engine::AudioEvent::Kind::OneShot) continue;
    // A clip is loud if its name begins with one of the listed prefixes. Empty prefixes are
    // skipped because they would match every clip.
    const bool loud = std::any_of(loudClips.begin(), loudClips.end(),
                                  [&](const std::string& c) { return !c.empty() && e.clip.rfind(c, 0) == 0; });
    if (!loud) continue;
    if (mine.empty()) mine = me.Path();
    // The character after the prefix must be the end or a slash, so "Bot1" owns "Bot1/Gun" but not
    // "Bot10/Gun".
    if (e.source.rfind(mine, 0) == 0 && (e.source.size() == mine.size() || e.source[mine.size()] == '/')) continue;
    // Its own grenade's or rocket's blast is no news either: this client runs
    // the blasts of its own throws and shots (and the kill is credited to it).
    if (const engine::GameObject* src = e.source.empty() ? nullptr : me.scene().Find(e.source))
      if (const auto* blast = src->GetComponent<combat::explosionForce>();
          blast && blast->creditOwner && combat::RunsHere(*src))
        continue;
    const float d = glm::length(e.position - at);
    if (d <= nearest) {
      nearest = d;
      heard = e.position;
    }
  }
  // Everything up to here counts as listened to, including sounds that were skipped or too far
  // off, so none is weighed twice.
  m_heardUpTo = events.size();
  if (heard) ++soundsHeard;
  return heard;
}

std::optional<engine::Vec3> MatchBotDriver::CoverFrom(engine::Vec3 feet, engine::Vec3 threat) const {
  // The nearest walkable spot, a few steps off, from which the threat's eyes are out of sight.
  constexpr float kEyes = 1.6f;
  std::optional<engine::Vec3> best;
  float bestDistance = 1e9f;
  const float threatDistance = glm::length(engine::Vec2(threat.x - feet.x, threat.z - feet.z));
  // Tries 24 spots, eight directions on each of three rings. k = 0 lies along +z and k = 2 along
  // +x. The mesh may shift a spot, so the distances below use the shifted position.
  for (float r : {3.0f, 6.0f, 9.0f})
    for (int k = 0; k < 8; ++k) {
      const float a = static_cast<float>(k) * 3.14159265f / 4;
      engine::Vec3 p = feet + engine::Vec3(r * std::sin(a), 0, r * std::cos(a));
      if (m_nav && !m_nav->NearestPoint(p, p)) continue;
      // With the threat 10 m away, a spot less than 8 m from it is rejected.
      if (glm::length(engine::Vec2(threat.x - p.x, threat.z - p.z)) < threatDistance - 2) continue;  // not towards it
      const engine::Vec3 eye = p + engine::Vec3(0, kEyes, 0);
      const engine::Vec3 d = threat - eye;
      const float dist = glm::length(d);
      if (dist < 1e-3f) continue;
      bool blocked = false;
      // The ray runs from standing eye height at the spot towards the threat and stops 0.5 m
      // short, so that what is right at the threat does not count as cover.
      for (const engine::RaycastHit& h : engine::Physics::RaycastAll(eye, d / dist, dist - 0.5f))
        blocked = blocked || !IsRole(h.gameObject());
      const float walk = glm::length(p - feet);
      if (blocked && walk < bestDistance) {
        bestDistance = walk;
        best = p;
      }
    }
  return best;
}

void MatchBotDriver::FollowPath(engine::Vec3 feet, std::optional<engine::Vec3> to) {
  m_repath -= engine::Time::deltaTime();
  if (!to)
    if (const engine::GameObject* goal = objective.Get()) to = goal->transform().position();
  if (!m_nav || !to) {
    m_path.clear();
    return;
  }
  // The path is kept for up to a second while the goal stays within 1.5 m of the one planned for;
  // a goal that jumps further is planned for at once. This spares a path search every frame.
  if (m_repath > 0 && glm::length(*to - m_pathTo) < 1.5f) return;
  m_repath = 1;
  m_pathTo = *to;
  m_path = m_nav->FindPath(feet, *to).corners;
}

void MatchBotDriver::CallOut() {
  ++callouts;
  // The scene's TalkBot owns the talk button when there is one: it holds it a while longer.
  for (bots::TalkBot* t : scene().FindObjectsOfType<bots::TalkBot>())
    if (t->isActiveAndEnabled() && t->button == talkButton) {
      t->CallOut(calloutSeconds);
      return;
    }
  engine::GameObject* b = scene().Find(talkButton);
  if (!b) return;
  // A negative time means the button is not held here. A second call while it is held only moves
  // the release later, without another press.
  if (m_talkUntil < 0) engine::Pointer::Press(*b);
  m_talkUntil = engine::Time::time() + calloutSeconds;
}

void MatchBotDriver::Apply(const TouchIntent& in) {
  if (engine::GameObject* stick = Control("MoveStick"))
    if (auto* ts = stick->GetComponent<engine::TouchStick>()) {
      // The unit-circle deflection becomes an offset in the stick's own units. A drag starts with
      // the full offset and then moves by the difference from the last one, so m_stick must keep
      // what was last sent.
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
  // Degrees become pixels: a turn of 10 at 0.2 degrees per pixel is a drag of 50. Pitch and
  // vertical pixels run in opposite directions.
  if (in.turnDeg != 0 || in.pitchDeg != 0)
    if (engine::GameObject* look = Control("LookArea"))
      engine::Pointer::Drag(*look, {in.turnDeg / degreesPerPixel, -in.pitchDeg / degreesPerPixel});
  if (engine::GameObject* fire = Control("Fire1")) {
    // Only the change from up to down is a press, so a burst fired with the button held counts as
    // one shot.
    if (in.fire && !m_fireHeld) {
      engine::Pointer::Press(*fire);
      ++shots;
    } else if (!in.fire && m_fireHeld) {
      engine::Pointer::Release(*fire);
    }
    m_fireHeld = in.fire;
  }
  // The flag changes only once the control has been found, so a missing button is tried again next
  // frame.
  if (in.aim != m_aimHeld)
    if (engine::GameObject* aim = Control("Aim")) {
      if (in.aim)
        engine::Pointer::Press(*aim);
      else
        engine::Pointer::Release(*aim);
      m_aimHeld = in.aim;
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
  tap(in.jump, "Jump", nullptr);
  tap(in.grenade, "ThrowGrenade", &grenades);
}

void MatchBotDriver::LateUpdate() {
  if (!m_brain) return;
  // Comes before the search for a body, so the talk button is let go on time even if the bot has
  // just died.
  if (m_talkUntil >= 0 && engine::Time::time() >= m_talkUntil) {
    if (engine::GameObject* b = scene().Find(talkButton)) engine::Pointer::Release(*b);
    m_talkUntil = -1;
  }
  engine::GameObject* me = m_me.Get();
  if (!me || !me->activeInHierarchy() || me->destroyQueued()) {
    me = OwnPlayer();
    m_me = engine::GameObjectHandle(me);
    m_rosterAge = kRosterSeconds;  // a new body: look around afresh
  }
  if (!me) {
    // With no body left, the held buttons are released and the path and the cover request dropped,
    // so that the next body does not inherit them.
    if (m_fireHeld)
      if (engine::GameObject* fire = Control("Fire1")) engine::Pointer::Release(*fire);
    if (m_aimHeld)
      if (engine::GameObject* aim = Control("Aim")) engine::Pointer::Release(*aim);
    m_fireHeld = m_aimHeld = false;
    m_path.clear();
    m_wantCover = false;
    return;
  }
  const TouchIntent in = m_brain->Think(Sense(*me), engine::Time::deltaTime());
  m_goal = in.goal;
  m_wantCover = in.wantCover;
  m_threat = in.threat;
  if (in.callOut) CallOut();
  // Must come before Apply, which overwrites m_fireHeld; afterwards a new press could not be told
  // from a held one.
  if (in.atBarrel && in.fire && !m_fireHeld) ++barrelShots;
  FollowPath(me->transform().position(), in.goalPoint);
  Apply(in);
}

void MatchBotDriver::OnDisable() {
  // LateUpdate no longer runs to end the call, so a talk button held here is released now.
  if (m_talkUntil >= 0)
    if (engine::GameObject* b = scene().Find(talkButton)) engine::Pointer::Release(*b);
  m_talkUntil = -1;
  if (m_fireHeld)
    if (engine::GameObject* fire = Control("Fire1")) engine::Pointer::Release(*fire);
  m_fireHeld = false;
}

}  // namespace ferrox::game
