#pragma once
// MatchBotDriver: a bot's hands and eyes in a live scene. Each frame it
// looks from the own player's camera for enemies a ray reaches inside the
// field of view, reads the weapon in hand and its ammunition label as the
// screen shows them, asks the fight brain, and answers with pointer events
// on the touch controls only ("MoveStick", "LookArea" and the buttons under
// `controls`), as a finger would. It writes no game state.
//
// The own player: the role whose CombatNet this client owns (a match), else
// `player`. Enemies: other players' roles of the other side (the owner's
// "side" property), else objects tagged `enemyTag`. The way to walk: a path
// on the scene's navigation mesh to where the brain wants to be: cover, the
// nearest ammunition pick-up (tag `ammoTag`), a sound, the enemy's last
// sighting, else `objective`; a ladder on the way is climbed.
//
// Ears: the shots and blasts the engine's mixer started since the last
// frame (clips named as `loudClips` begin), within `hearingRange`, not the
// own player's nor the blasts of its own grenades and rockets. Barrels (tag `barrelTag`) are seen as enemies are. A
// fresh contact is called out on `talkButton`: through the scene's TalkBot when there is one (it owns that thumb), else
// pressed here.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "game/bots/match_bot.h"

namespace ferrox::nav {
class NavMesh;
}

namespace ferrox::game {

class MatchBotDriver : public engine::Cloneable<MatchBotDriver, engine::Behaviour> {
 public:
  engine::GameObjectHandle controls;   ///< the touch controls' root
  engine::GameObjectHandle player;     ///< the own player outside a match
  engine::GameObjectHandle objective;  ///< where to go when no enemy was seen
  std::string enemyTag = "Enemy";
  std::string level = "normal";
  int seed = 1;
  /// Degrees of view per pixel dragged on the look area (its sensitivity
  /// times the body's turn rate); only the speed of turning depends on it.
  float degreesPerPixel = 0.2f;
  std::string ammoTag = "AmmoPickup";
  std::string barrelTag = "ExplosiveBarrel";
  std::string talkButton = "Canvas/TalkButton";
  float calloutSeconds = 1.2f;
  float hearingRange = 80;
  std::vector<std::string> loudClips = {"shot", "distantShot", "explosion"};

  MatchBotDriver();
  MatchBotDriver(const MatchBotDriver& o);
  ~MatchBotDriver() override;

  void Start() override;
  /// After every Update: the view it reads already shows the last drag, so a
  /// turn asked for is seen done by the next frame and not asked for again.
  void LateUpdate() override;
  void OnDisable() override;
  std::string TypeName() const override { return "MatchBotDriver"; }

  // What it did, for reports and tests.
  int shots = 0;        ///< presses of Fire1
  int grenades = 0;     ///< taps of ThrowGrenade
  int melees = 0;       ///< taps of Melee
  int callouts = 0;     ///< enemies called out on the talk button
  int barrelShots = 0;  ///< presses of Fire1 aimed at a barrel
  int soundsHeard = 0;  ///< shots and blasts heard
  /// Where the brain wanted to go last frame.
  BotGoal goal() const { return m_goal; }

 private:
  engine::GameObject* OwnPlayer() const;
  BotSenses Sense(engine::GameObject& me);
  void Apply(const TouchIntent& in);
  engine::GameObject* Control(const char* name) const;
  void RefreshRoster(engine::GameObject& me);
  std::optional<engine::Vec3> Hear(const engine::GameObject& me);
  std::optional<engine::Vec3> CoverFrom(engine::Vec3 feet, engine::Vec3 threat) const;
  void FollowPath(engine::Vec3 feet, std::optional<engine::Vec3> to);
  void CallOut();

  std::unique_ptr<MatchBotBrain> m_brain;
  std::shared_ptr<nav::NavMesh> m_nav;
  std::vector<engine::Vec3> m_path;
  float m_repath = 0;
  engine::Vec3 m_pathTo{0};
  engine::Vec2 m_stick{0, 0};
  bool m_fireHeld = false;
  bool m_aimHeld = false;
  int m_magazineSize = 0;
  std::size_t m_heardUpTo = 0;  // mixer events already listened to
  bool m_wantCover = false;
  engine::Vec3 m_threat{0};
  std::optional<engine::Vec3> m_cover;
  float m_coverAge = 1e9f;
  BotGoal m_goal = BotGoal::Objective;
  engine::GameObjectHandle m_me;  // the own player, looked up again once it is gone
  std::vector<engine::GameObjectHandle> m_enemies, m_barrels, m_pickups;
  float m_rosterAge = 1e9f;
  double m_talkUntil = -1;  // holding the talk button ourselves until then
};

/// The weapon kind a weapon object's name stands for ("kar98" a rifle, ...).
WeaponKind WeaponKindOf(const std::string& name);

}  // namespace ferrox::game
