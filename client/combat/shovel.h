#pragma once
// shovel: the entrenching tool, carried and switched like a firearm but
// without ammunition (its stored reserve is −1: no ammunition label). Each
// strike plays a random swing and, 0.3 s later, the ray shooter's short
// melee ray (whose length, push and damage are the kit's own, not the
// values handed over here). Running does not stop a strike; a melee or
// throw in progress does.
#include <random>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class playercontroller;
class rayshooter;
class weaponinventory;

class shovel : public engine::Cloneable<shovel, engine::Behaviour> {
 public:
  using Vec3 = engine::Vec3;

  Vec3 normalposition{0};
  float speed = 2;
  engine::GameObjectHandle player;
  engine::ComponentHandle<engine::AudioSource> myAudioSource, fireAudioSource;
  std::vector<engine::AudioClipPtr> fireSounds;
  engine::AudioClipPtr readySound;
  std::vector<engine::AnimationClipPtr> fireAnims;
  float normalFOV = 65;
  float weaponnormalFOV = 32;
  float fireAnimSpeed = 1.1f;  ///< not read
  float inaccuracy = 0.02f;
  float force = 500;
  float damage = 50;
  float range = 2;
  engine::AnimationClipPtr readyAnim, hideAnim;
  Vec3 retractPos{0};
  bool retract = false;
  bool canfire = true;
  engine::GameObjectHandle rayfirer, grenadethrower;
  float runXrotation = 20;
  float runYrotation = 0;
  Vec3 runposition{0};
  engine::GameObjectHandle meleeweapon;
  Vec3 wantedrotation{0};
  engine::ComponentHandle<engine::Camera> weaponcamera;
  engine::ComponentHandle<rayshooter> weaponfirer;
  engine::ComponentHandle<weaponinventory> inventory;
  engine::ComponentHandle<playercontroller> playercontrol;
  engine::ComponentHandle<engine::Animation> myanimation;

  /// The readying step: on first start and on "doNormal".
  void onstart();
  /// One swing; nothing while an animation plays.
  void fire();

  void SeedRandom(unsigned seed) { random_.seed(seed); }
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  engine::Routine strike();
  bool Animating() const;

  std::mt19937 random_{0x5a0e1u};
};

}  // namespace ferrox::combat
