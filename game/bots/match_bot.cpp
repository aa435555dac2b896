#include "game/bots/match_bot.h"

#include <algorithm>
#include <cmath>

namespace ferrox::game {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMaxTurnPerSecond = 540;  // degrees: a quick swipe
constexpr float kOnTargetDeg = 2.5f;      // the crosshair is close enough to the aim point to shoot

float Wrap(float deg) {
  while (deg > 180) deg -= 360;
  while (deg < -180) deg += 360;
  return deg;
}

constexpr float kFreshContactSeconds = 5;    // no enemy seen this long: the next one is called out
constexpr float kLookAtSoundSeconds = 0.6f;  // a sound is looked at this long before walking there
constexpr float kInvestigateSeconds = 12;
constexpr float kChaseSeconds = 10;
constexpr float kScanDegPerSecond = 60;
constexpr float kBarrelSeconds = 2.5f;  // aiming at barrels, per engagement

bool SingleShot(WeaponKind w) { return w == WeaponKind::Rifle || w == WeaponKind::Shotgun || w == WeaponKind::Pistols; }

}  // namespace

const char* BotLevelName(BotLevel l) {
  switch (l) {
    case BotLevel::Easy:
      return "easy";
    case BotLevel::Normal:
      return "normal";
    case BotLevel::Hard:
      return "hard";
  }
  return "normal";
}

std::optional<BotLevel> BotLevelFromName(const std::string& name) {
  for (BotLevel l : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard})
    if (name == BotLevelName(l)) return l;
  return std::nullopt;
}

BotTuning BotTuning::For(BotLevel level) {
  switch (level) {
    case BotLevel::Easy:
      return {0.9f, 9.0f, 1.6f, 90, 4};
    case BotLevel::Normal:
      return {0.55f, 6.0f, 1.0f, 100, 3};
    case BotLevel::Hard:
      return {0.3f, 3.5f, 0.6f, 110, 2};
  }
  return {0.55f, 6.0f, 1.0f, 100, 3};
}

const char* BotGoalName(BotGoal g) {
  switch (g) {
    case BotGoal::Objective:
      return "objective";
    case BotGoal::LastSeen:
      return "last seen";
    case BotGoal::Sound:
      return "sound";
    case BotGoal::Ammo:
      return "ammo";
    case BotGoal::Cover:
      return "cover";
  }
  return "objective";
}

WeaponKind ChooseWeapon(float distance, const std::vector<WeaponKind>& carried, bool group) {
  using W = WeaponKind;
  auto has = [&](W w) { return std::find(carried.begin(), carried.end(), w) != carried.end(); };
  // A rocket's blast would reach the bot itself closer in.
  if (group && distance > 8 && has(W::Rocket)) return W::Rocket;
  std::vector<W> order;
  if (distance <= 1.8f)
    order = {W::Shovel, W::Shotgun, W::Pistols, W::MachineGun, W::Rifle};
  else if (distance <= 10)
    order = {W::Shotgun, W::Pistols, W::MachineGun, W::Rifle};
  else if (distance <= 30)
    order = {W::MachineGun, W::Rifle, W::Pistols, W::Shotgun};
  else
    order = {W::Rifle, W::MachineGun, W::Pistols, W::Shotgun};
  for (W w : order)
    if (has(w)) return w;
  return carried.empty() ? W::Rifle : carried.front();
}

std::optional<std::size_t> BarrelToShoot(engine::Vec3 eyes, const std::vector<engine::Vec3>& barrels,
                                         const std::vector<SeenEnemy>& enemies) {
  std::optional<std::size_t> best;
  float bestReach = kBarrelReach;
  for (std::size_t i = 0; i < barrels.size(); ++i) {
    const engine::Vec3 b = barrels[i];
    const engine::Vec2 flatToMe(eyes.x - b.x, eyes.z - b.z);
    if (glm::length(flatToMe) < 2 * kBarrelReach) continue;  // too close to be safe
    for (const SeenEnemy& e : enemies) {
      const float reach = glm::length(engine::Vec2(e.position.x - b.x, e.position.z - b.z));
      if (reach <= bestReach) {
        bestReach = reach;
        best = i;
      }
    }
  }
  return best;
}

engine::Vec2 AnglesTo(engine::Vec3 from, engine::Vec3 to) {
  const engine::Vec3 d = to - from;
  const float flat = std::sqrt(d.x * d.x + d.z * d.z);
  return {std::atan2(d.x, d.z) * 180 / kPi, std::atan2(-d.y, flat) * 180 / kPi};
}

MatchBotBrain::MatchBotBrain(BotLevel level, std::uint32_t seed)
    : m_level(level), m_tuning(BotTuning::For(level)), m_rng(seed) {}

TouchIntent MatchBotBrain::Think(const BotSenses& s, float dt) {
  TouchIntent out;
  m_sinceSeen += dt;
  m_sinceHeard += dt;
  m_switchWait = std::max(0.0f, m_switchWait - dt);
  m_grenadeWait = std::max(0.0f, m_grenadeWait - dt);
  m_jumpWait = std::max(0.0f, m_jumpWait - dt);
  const float maxTurn = kMaxTurnPerSecond * dt;
  auto turnTowards = [&](engine::Vec2 angles) {
    out.turnDeg = std::clamp(Wrap(angles.x - s.yawDeg), -maxTurn, maxTurn);
    out.pitchDeg = std::clamp(angles.y - s.pitchDeg, -maxTurn, maxTurn);
  };
  // The stick towards the next corner whatever the view faces (x right, y forward).
  auto stickTowardsWaypoint = [&] {
    if (!s.waypoint) return engine::Vec2(0, 0);
    const float a = Wrap(AnglesTo(s.eyes, *s.waypoint).x - s.yawDeg) * kPi / 180;
    return engine::Vec2(std::sin(a), std::cos(a));
  };
  if (s.heard) {
    m_heardAt = s.heard;
    m_sinceHeard = 0;
  }
  if (m_heardAt && glm::length(engine::Vec2(m_heardAt->x - s.eyes.x, m_heardAt->z - s.eyes.z)) < 3) m_heardAt.reset();

  // Keep the target while it stays in sight, else take the nearest one seen.
  const SeenEnemy* target = nullptr;
  for (const auto& e : s.visible)
    if (m_target && e.id == *m_target) target = &e;
  if (!target && !s.visible.empty()) {
    target = &*std::min_element(s.visible.begin(), s.visible.end(), [&](const SeenEnemy& a, const SeenEnemy& b) {
      return glm::length(a.position - s.eyes) < glm::length(b.position - s.eyes);
    });
    out.callOut = m_sinceSeen > kFreshContactSeconds;
    m_target = target->id;
    m_tracked = 0;
    m_atBarrelFor = 0;
    m_reaction = m_tuning.reactionSeconds * (1 + 0.5f * Random01());
    m_error = m_tuning.startErrorDeg * (0.75f + 0.5f * Random01());
    const float a = Random01() * 2 * kPi;
    m_errorDir = {std::cos(a), std::sin(a)};
  }
  if (!target) m_target.reset();

  // Hurt in a fight: cover until healed, or long safe and mending.
  if (s.health < kLowHealth && (target || m_sinceSeen < 3)) m_inCover = true;
  if (m_inCover && (s.health >= 0.8f || (m_sinceSeen > 10 && s.health > 0.6f))) m_inCover = false;
  const bool firearm = s.held != WeaponKind::Shovel;
  const bool lowOnAmmo = s.magazineSize > 0 && firearm && s.reserve < s.magazineSize;
  if (lowOnAmmo && s.ammo) m_toAmmo = true;
  if (!s.ammo || (firearm && s.reserve >= 2 * s.magazineSize)) m_toAmmo = false;

  if (target) {
    m_sinceSeen = 0;
    m_lastSeen = target->position;
    m_tracked += dt;
    const float error = m_error * std::pow(0.5f, m_tracked / m_tuning.errorHalfLife);
    const float distance = glm::length(target->position - s.eyes);
    bool group = false;
    for (const auto& e : s.visible)
      group = group || (e.id != target->id && glm::length(e.position - target->position) <= kGroupSpacing);
    // A barrel beside an enemy is a bigger mark than the enemy (a firearm's shot sets it off).
    engine::Vec3 aimAt = target->position;
    // Only a moment per engagement: a barrel that does not go off is not worth the fight.
    if (firearm && s.held != WeaponKind::Rocket && m_atBarrelFor < kBarrelSeconds)
      if (auto b = BarrelToShoot(s.eyes, s.barrels, s.visible)) {
        aimAt = s.barrels[*b];
        out.atBarrel = true;
        m_atBarrelFor += dt;
      }
    const engine::Vec2 aim = AnglesTo(s.eyes, aimAt) + m_errorDir * error;
    turnTowards(aim);
    const WeaponKind want = out.atBarrel ? s.held : ChooseWeapon(distance, s.carried, group);
    if (want != s.held && m_switchWait <= 0 && !s.reloading) {
      out.switchWeapon = true;
      m_switchWait = 0.6f;
    }
    out.aim = (s.held == WeaponKind::Rifle || s.held == WeaponKind::MachineGun) && (distance > 12 || out.atBarrel);
    const bool onTarget =
        std::abs(Wrap(aim.x - s.yawDeg)) < kOnTargetDeg && std::abs(aim.y - s.pitchDeg) < kOnTargetDeg;
    const bool ready = m_tracked >= m_reaction && onTarget && !s.reloading;
    if (ready && s.held == WeaponKind::Shovel)
      out.melee = distance <= 1.8f;
    else if (ready && s.magazine > 0)
      out.fire = SingleShot(s.held) ? !m_fireHeld : true;  // a rifle fires once per press
    if (s.magazine == 0 && s.reserve > 0 && !s.reloading && firearm) out.reload = true;
    if (m_inCover) {
      out.stick = s.cover ? stickTowardsWaypoint() : engine::Vec2(0, 0);
    } else {
      // Sidestep while shooting, a little each way.
      out.stick = {std::sin(m_tracked * 2.1f) * 0.5f, distance > 30 ? 0.3f : 0.0f};
    }
  } else if (m_lastSeen && m_sinceSeen < 3 && s.grenades > 0 && m_grenadeWait <= 0 && !m_inCover) {
    // Gone behind cover a moment ago: a grenade where it was.
    const float d = glm::length(*m_lastSeen - s.eyes);
    turnTowards(AnglesTo(s.eyes, *m_lastSeen) + engine::Vec2(0, -8));
    if (d > 6 && d < 25 && std::abs(out.turnDeg) < kOnTargetDeg) {
      out.grenade = true;
      m_grenadeWait = 8;
    }
  } else if (m_heardAt && m_sinceHeard < kLookAtSoundSeconds && !m_inCover) {
    turnTowards(AnglesTo(s.eyes, *m_heardAt));  // look first
  } else if (s.waypoint) {
    engine::Vec2 to = AnglesTo(s.eyes, *s.waypoint);
    to.y = 0;
    turnTowards(to);
    out.stick = {0, std::abs(Wrap(to.x - s.yawDeg)) < 30 ? 1.0f : 0.3f};
    // The next corner high above and close: a ladder's top; jump onto the rungs.
    const float across = glm::length(engine::Vec2(s.waypoint->x - s.eyes.x, s.waypoint->z - s.eyes.z));
    if (s.waypoint->y - s.eyes.y > 1.2f && across < 1.2f && m_jumpWait <= 0) {
      out.jump = true;
      m_jumpWait = 1;
    }
  } else if (m_heardAt && m_sinceHeard < kInvestigateSeconds && !m_inCover) {
    turnTowards(AnglesTo(s.eyes, *m_heardAt));  // no way there yet: keep watching it
  } else {
    out.turnDeg = kScanDegPerSecond * dt;  // nowhere to go: look about
  }

  // Where to go next.
  if (m_inCover && m_lastSeen) {
    out.wantCover = true;
    out.threat = *m_lastSeen;
  }
  if (m_inCover && s.cover) {
    out.goal = BotGoal::Cover;
    out.goalPoint = s.cover;
  } else if (target) {
    out.goal = BotGoal::LastSeen;
    out.goalPoint = target->position;
  } else if (m_toAmmo) {
    out.goal = BotGoal::Ammo;
    out.goalPoint = s.ammo;
  } else if (m_heardAt && m_sinceHeard < kInvestigateSeconds && m_sinceHeard <= m_sinceSeen) {
    out.goal = BotGoal::Sound;
    out.goalPoint = m_heardAt;
  } else if (m_lastSeen && m_sinceSeen < kChaseSeconds) {
    out.goal = BotGoal::LastSeen;
    out.goalPoint = m_lastSeen;
  } else if (m_heardAt && m_sinceHeard < kInvestigateSeconds) {
    out.goal = BotGoal::Sound;
    out.goalPoint = m_heardAt;
  }
  m_goal = out.goal;

  if (!target && m_sinceSeen > m_tuning.safeSeconds && !s.reloading && s.reserve > 0 && s.magazine * 2 < s.magazineSize)
    out.reload = true;
  m_fireHeld = out.fire;
  return out;
}

}  // namespace ferrox::game
