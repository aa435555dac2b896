#pragma once
// MatchBotBrain: what a bot does in a fight, decided as a person would from
// what it sees, and answered only as touch input: a stick deflection, a drag
// on the look area, buttons held or tapped. No game state is written here.
//
// - Perception is given: the enemies a ray from the eyes reaches inside the
//   field of view this frame, and where a shot or blast was heard; a sound
//   turns the bot towards it, then it walks there to look.
// - Aim: a target is fired at only after a reaction time (random within
//   the level's range, per engagement); the aim error
//   (degrees, random per engagement) shrinks while the bot keeps tracking the
//   same target and starts again on a new one.
// - Weapons by range: rifle far, machine gun mid, shotgun or pistols close,
//   shovel adjacent, a rocket at a group; a grenade at an enemy seen behind
//   cover a moment ago; a shot at a barrel an enemy stands beside.
// - Reload when safe: no enemy seen for a while and the magazine under half.
// - Where to go (TouchIntent::goal): cover when hurt in a fight, the nearest
//   ammunition when the reserve runs low, the sound heard, the enemy's last
//   sighting, else the objective; the driver finds the path.
// - A fresh contact is called out on the talk button.
// - Difficulty scales reaction, error, its shrink and the fire discipline.
// Time is an input (Think takes dt); randomness comes from the brain's own
// seeded generator, so a run is repeatable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace ferrox::game {

enum class BotLevel { Easy, Normal, Hard };
const char* BotLevelName(BotLevel l);
std::optional<BotLevel> BotLevelFromName(const std::string& name);

enum class WeaponKind { Rifle, MachineGun, Shotgun, Pistols, Shovel, Rocket };

/// Where the bot wants to be; the driver walks the path to `TouchIntent::goalPoint`.
enum class BotGoal { Objective, LastSeen, Sound, Ammo, Cover };
const char* BotGoalName(BotGoal g);

struct BotTuning {
  float reactionSeconds;  ///< from first sight to the first shot, at the quickest (up to 1.5 times it)
  float startErrorDeg;    ///< aim error at first sight
  float errorHalfLife;    ///< seconds of tracking that halve the error
  float fieldOfViewDeg;   ///< full horizontal angle
  float safeSeconds;      ///< no enemy seen this long: safe to reload
  static BotTuning For(BotLevel level);
};

struct SeenEnemy {
  int id = 0;                ///< stable per enemy (its actor)
  engine::Vec3 position{0};  ///< where the ray hit it (its chest)
};

struct BotSenses {
  engine::Vec3 eyes{0};
  float yawDeg = 0, pitchDeg = 0;     ///< where the body faces (y up; yaw 0 along +z, clockwise seen from above)
  std::vector<SeenEnemy> visible;     ///< enemies a ray reaches inside the field of view
  std::optional<engine::Vec3> heard;  ///< a shot or blast this frame
  WeaponKind held = WeaponKind::Rifle;
  std::vector<WeaponKind> carried;  ///< in the order SwitchWeapon steps through them
  int magazine = 0, magazineSize = 0, reserve = 0;
  bool reloading = false;
  int grenades = 0;
  std::optional<engine::Vec3> waypoint;  ///< the next corner of the path to the last goal
  float health = 1;                      ///< hit points over their maximum
  std::vector<engine::Vec3> barrels;     ///< explosive barrels a ray reaches inside the field of view
  std::optional<engine::Vec3> ammo;      ///< the nearest ammunition pick-up on offer
  std::optional<engine::Vec3> cover;     ///< a spot out of the threat's sight, once asked for (wantCover)
};

/// One frame of touch input.
struct TouchIntent {
  engine::Vec2 stick{0, 0};         ///< x right, y forward, in the unit circle
  float turnDeg = 0, pitchDeg = 0;  ///< wanted change of view this frame (the look drag)
  bool fire = false;                ///< hold "Fire1"
  bool reload = false;              ///< tap "Reload"
  bool switchWeapon = false;        ///< tap "SwitchWeapon"
  bool melee = false;               ///< tap "Melee"
  bool grenade = false;             ///< tap "ThrowGrenade"
  bool aim = false;                 ///< hold "Aim": down the sights, for a far or small mark
  bool jump = false;                ///< tap "Jump": onto a ladder whose top is the next corner
  bool callOut = false;             ///< hold the talk button a moment: enemy sighted
  bool wantCover = false;           ///< look for cover from `threat` (fills BotSenses::cover)
  engine::Vec3 threat{0};
  BotGoal goal = BotGoal::Objective;
  std::optional<engine::Vec3> goalPoint;  ///< none: the objective
  bool atBarrel = false;                  ///< aiming at a barrel, not at the enemy
};

/// The weapon for an enemy `distance` metres away, among `carried`; a
/// rocket first when it stands in a group (`group`: others within a few metres).
WeaponKind ChooseWeapon(float distance, const std::vector<WeaponKind>& carried, bool group = false);
/// The barrel (index in `barrels`) worth a shot from `eyes`: an enemy within
/// kBarrelReach of it, the bot itself well outside; the nearest to an enemy.
std::optional<std::size_t> BarrelToShoot(engine::Vec3 eyes, const std::vector<engine::Vec3>& barrels,
                                         const std::vector<SeenEnemy>& enemies);
constexpr float kBarrelReach = 4;    ///< metres from a barrel an enemy is hurt by its blast
constexpr float kGroupSpacing = 5;   ///< metres between enemies that make a group for a rocket
constexpr float kLowHealth = 0.35f;  ///< below this share of hit points, a fight sends the bot to cover
/// Yaw and pitch (degrees) from `from` looking at `to`.
engine::Vec2 AnglesTo(engine::Vec3 from, engine::Vec3 to);

class MatchBotBrain {
 public:
  MatchBotBrain(BotLevel level, std::uint32_t seed);

  TouchIntent Think(const BotSenses& s, float dt);

  BotLevel level() const { return m_level; }
  /// The current aim error, degrees (0 without a target).
  float aimError() const { return m_target ? m_error : 0; }
  std::optional<int> target() const { return m_target; }
  BotGoal goal() const { return m_goal; }

 private:
  float Random01() { return std::uniform_real_distribution<float>(0, 1)(m_rng); }

  BotLevel m_level;
  BotTuning m_tuning;
  std::mt19937 m_rng;
  std::optional<int> m_target;
  float m_tracked = 0;            // seconds on the current target
  float m_reaction = 0;           // this engagement's reaction time
  float m_error = 0;              // degrees, now
  engine::Vec2 m_errorDir{0, 0};  // unit direction of the error
  float m_sinceSeen = 1e9f;       // seconds since any enemy was seen
  std::optional<engine::Vec3> m_lastSeen;
  float m_switchWait = 0;  // a tap of SwitchWeapon takes the rig a moment
  float m_grenadeWait = 0;
  float m_jumpWait = 0;
  float m_atBarrelFor = 0;  // seconds of this engagement spent aiming at barrels
  bool m_fireHeld = false;  // Fire1 held last frame
  std::optional<engine::Vec3> m_heardAt;
  float m_sinceHeard = 1e9f;
  bool m_inCover = false;  // went for cover this fight; left when safe and healed
  bool m_toAmmo = false;   // on the way to a pick-up until the reserve is back
  BotGoal m_goal = BotGoal::Objective;
};

}  // namespace ferrox::game
