#pragma once
// rayshooter: the hit-scan part of the weapon kit. It sits on its own object
// in the player's rig and casts from that object's position along its
// forward axis; the weapons configure it and pull the trigger. Each hit
// pushes a rigid body at the hit point, sends "Damage" (one float) up the
// hit object's parents (nobody has to listen), draws a tracer from the
// muzzle and leaves an impact effect chosen by the surface's tag.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/physics/physics_types.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class rayshooter : public engine::Cloneable<rayshooter, engine::Behaviour> {
 public:
  using Vec3 = engine::Vec3;

  // The melee ray's fixed contract: its own length, push and damage, whatever
  // the weapon handed over.
  static constexpr float kMeleeRange = 3;
  static constexpr float kMeleeForce = 500;
  static constexpr float kMeleeDamage = 50;
  static constexpr float kMeleeSpread = 0.1f;

  float damage = 50;
  float range = 100;
  float force = 500;
  int projectilecount = 1;
  float inaccuracy = 0.02f;
  engine::LayerMask hitLayers = engine::layers::kDefaultRaycast;
  engine::GameObjectHandle muzzle;  ///< where tracers start; the shooter itself when unset

  engine::GameObjectHandle tracer;  ///< template stretched along z from muzzle to the ray's end
  float tracerLifetime = 0.05f;
  // Impact templates by surface tag; "nodecal" surfaces get none. "Dirt
  // (Static)" falls back to the plain one when it has no template of its own.
  engine::GameObjectHandle untaggedImpact, dirtImpact, metalImpact, woodImpact, waterImpact, glassImpact, fleshImpact,
      meleeImpact;
  float impactLifetime = 10;

  /// One traced ray of the last shot (tests and the network replay read it).
  struct Ray {
    Vec3 from{0}, direction{0}, end{0};
    bool hit = false;
    float amount = 0;  ///< the damage it sent
    std::string tag;
    engine::GameObjectHandle object, impact, tracer;
  };

  void SetMuzzle(engine::Transform* t);
  /// `projectilecount` rays at the current spread; the number that hit.
  int fire();
  /// One ray at the current spread; true when it hit.
  bool fireOnce();
  /// The short melee ray (see the constants above).
  bool meleeFire();
  const std::vector<Ray>& lastShot() const { return last_; }
  /// Told after every shot (true for the melee ray), once its rays are in lastShot().
  std::function<void(const rayshooter&, bool melee)> onShot;

  void SeedRandom(unsigned seed) { random_.seed(seed); }
  void OnCloned(const engine::CloneMap& map) override;

  /// The impact template for a surface tag (null for "nodecal").
  engine::GameObject* ImpactFor(std::string_view tag) const;

 private:
  bool Cast(float spread, float length, float push, float amount, bool melee);
  float Offset(float spread);

  std::vector<Ray> last_;
  std::mt19937 random_{0x5eedu};
};

}  // namespace ferrox::combat
