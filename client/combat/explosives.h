#pragma once
// The explosives: the blast that sits on explosion templates
// (explosionForce), the explosive barrel with its fuse and chain reaction
// (ExplosiveBarrelScript), the shooting target a barrel marks as hit, and
// the two projectiles whose templates carry them: the grenade (a fuse, then
// its explosion) and the rocket (flies straight, explodes where it hits).
// In a room each is run by the client that owns it and what it spawns is
// shared (shared_objects.h), so an explosion happens once for all players; a
// barrel placed in the scene belongs to the room's master, which the others
// ask to set it off.
#include <random>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/physics/physics_types.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

/// On start: turns to `myrotation`, plays one of `explodeSounds` (never the
/// first), pushes every rigid body in `radius` (upwards modifier 3) and sends
/// "Damage" with `damage` up every collider's object found there (no layer
/// filter, no fall-off, one message per collider); gone after `waitTime`.
class explosionForce : public engine::Cloneable<explosionForce, engine::Behaviour> {
 public:
  float radius = 5;
  float power = 200;
  float waitTime = 5;
  float damage = 150;
  engine::ComponentHandle<engine::AudioSource> myaudio;
  std::vector<engine::AudioClipPtr> explodeSounds;
  engine::Vec3 myrotation{0};
  /// The player whose blast this is (its room owner) is named to the players
  /// it hurts, for the kill; off for blasts nobody threw (barrels).
  bool creditOwner = true;

  void SeedRandom(unsigned seed) { random_.seed(seed); }
  void Start() override;

 private:
  engine::Routine Expire(float after);

  std::mt19937 random_{0xb00fu};
};

/// Once `explode` is raised: waits the fuse drawn that frame, leaves a
/// wrecked barrel, pushes rigid bodies, sets off barrels and marks targets
/// in `explosionRadius`, spawns its explosion and is gone. It sends no
/// "Damage" itself: the explosion template does.
class ExplosiveBarrelScript : public engine::Cloneable<ExplosiveBarrelScript, engine::Behaviour> {
 public:
  float randomTime = 0;
  bool routineStarted = false;
  bool explode = false;
  engine::GameObjectHandle explosionTemplate, destroyedBarrelTemplate;
  float minTime = 0.05f;
  float maxTime = 0.25f;
  float explosionRadius = 12.5f;
  float explosionForce = 4000;

  void SeedRandom(unsigned seed) { random_.seed(seed); }
  void Awake() override;
  void Update() override;

 private:
  engine::Routine explosion(float fuse);
  bool RunsHereNow() const;
  void JoinRoom();

  std::mt19937 random_{0xba44e1u};
};

/// A target on the range; a blast or a hit sets `hit`.
class Target : public engine::Cloneable<Target, engine::Behaviour> {
 public:
  bool hit = false;
};

/// A grenade: `fuse` seconds after it is spawned it spawns `explosion` where
/// it lies and is gone.
class grenade : public engine::Cloneable<grenade, engine::Behaviour> {
 public:
  float fuse = 3;
  engine::GameObjectHandle explosion;

  void Start() override;

 private:
  engine::Routine burn();
};

/// A rocket: flies along its forward axis at `speed`; where its path meets a
/// collider of `hitLayers` (or after `lifetime`) it spawns `explosion` and is
/// gone. A barrel it hits is set off.
class rocket : public engine::Cloneable<rocket, engine::Behaviour> {
 public:
  float speed = 60;
  float lifetime = 5;
  engine::LayerMask hitLayers = engine::layers::kDefaultRaycast;
  engine::GameObjectHandle explosion;

  void Update() override;

 private:
  void Burst(engine::Vec3 at);
  float age_ = 0;
};

/// Spawns `tmpl` at `at` (active); what the projectiles and barrels share.
engine::GameObject* SpawnEffect(engine::GameObjectHandle tmpl, engine::Vec3 at, engine::Quat rotation);

}  // namespace ferrox::combat
