#pragma once
// MatchBotBrain: what a bot does in a fight, decided as a person would from
// what it sees, and answered only as touch input: a stick deflection, a drag
// on the look area, buttons held or tapped. No game state is written here.
//
// - Perception is given: the enemies a ray from the eyes reaches inside the
//   field of view this frame, and where a shot or blast was heard.
// - Aim: a target is fired at only after a reaction time (random within
//   the level's range, per engagement); the aim error
//   (degrees, random per engagement) shrinks while the bot keeps tracking the
//   same target and starts again on a new one.
// - Weapons by range: rifle far, machine gun mid, shotgun or pistols close,
//   shovel adjacent; a grenade at an enemy seen behind cover a moment ago.
// - Reload when safe: no enemy seen for a while and the magazine under half.
// - Difficulty scales reaction, error, its shrink and the fire discipline.
// Time is an input (Think takes dt); randomness comes from the brain's own
// seeded generator, so a run is repeatable.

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
  std::optional<engine::Vec3> waypoint;  ///< the next corner of the path to the objective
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
};

/// The weapon for an enemy `distance` metres away, among `carried`.
WeaponKind ChooseWeapon(float distance, const std::vector<WeaponKind>& carried);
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
  bool m_fireHeld = false;  // Fire1 held last frame
};

}  // namespace ferrox::game
