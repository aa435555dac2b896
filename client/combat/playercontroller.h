#pragma once
// playercontroller: the local first-person player's body. Every frame it
// reads the touch controls, moves the capsule (walk, sprint, crouch, jump,
// gravity, ladder), keeps the camera at eye height, drives the weapon and
// head animators, plays footstep, jump and landing sounds, applies fall
// damage, regenerates hit points, shows them and the pain overlay, and
// replaces the player with `Deadplayer` when they run out. It receives
// "Damage" (one float) from whatever hits it.
//
// Frame order: heading, stick, local velocity, ladder or ground/air mode,
// death check, eye height, animators, the move, take-off and landing (fall
// damage), regeneration, label, overlay. So fall damage lands after the
// frame's death check and before its regeneration.
#include <random>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_types.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace ferrox::combat {

class bodyturn;
class weaponinventory;

class playercontroller : public engine::Cloneable<playercontroller, engine::Behaviour> {
 public:
  using Vec3 = engine::Vec3;
  using Quat = engine::Quat;
  using Clip = engine::AudioClipPtr;

  engine::GameObjectHandle mycamera;
  engine::GameObjectHandle reference;
  float jumpHeight = 2;
  float jumpinterval = 1.5f;
  float nextjump = 1.2f;
  float maxhitpoints = 1000;
  float hitpoints = 1000;
  float regen = 100;
  engine::ComponentHandle<engine::Text> healthtext;
  std::vector<Clip> hurtsounds;
  engine::ComponentHandle<engine::RawImage> painflashtexture;
  float alpha = 0;
  engine::GameObjectHandle recoilCamera;
  float gravity = 20;
  float rotatespeed = 4;
  float speed = 0;
  float normalspeed = 4;
  float runspeed = 8;
  float crouchspeed = 1;
  float crouchHeight = 1;
  bool crouching = false;
  float normalHeight = 2;
  float camerahighposition = 1.75f;
  float cameralowposition = 0.9f;
  float cameranewpositionY = 0;
  Vec3 cameranewposition{0};
  float cameranextposition = 0;
  float dampTime = 2;
  float moveAmount = 0;
  float smoothSpeed = 2;
  float movespeed = 0;
  Vec3 forward{0, 0, 1};
  Vec3 moveDirection{0};
  Vec3 right{0};
  Vec3 localvelocity{0};
  bool climbladder = false;
  Quat ladderRotation{1, 0, 0, 0};
  Vec3 ladderforward{0};
  Vec3 ladderposition{0};
  Vec3 climbdirection{0};
  float climbspeed = 2;
  bool canclimb = true;
  Vec3 addVector{0};
  bool running = false;
  bool canrun = true;
  engine::ComponentHandle<engine::AudioSource> myAudioSource;
  engine::ComponentHandle<engine::AudioSource> myAudioSource2;
  Clip walkloop, runloop, crouchloop, climbloop;
  Clip jumpclip, landclip;
  Vec3 targetDirection{0};
  bool canrun2 = true;
  bool hideselectedweapon = false;
  Vec3 targetVelocity{0};
  float falldamage = 0;
  float airTime = 0;
  float falltreshold = 2;
  bool prevGrounded = false;
  engine::GameObjectHandle Deadplayer;
  engine::GameObjectHandle weaponroot;
  engine::GameObjectHandle head;
  bool grounded = false;
  engine::ComponentHandle<engine::Animator> weaponanimator, headanimator;
  engine::LayerMask mask = 0;
  engine::ComponentHandle<engine::CharacterController> controller;
  engine::ComponentHandle<bodyturn> rotatescript;
  engine::ComponentHandle<weaponinventory> inventory;
  float nextcheck = 0;
  bool dojump = false;
  bool doland = false;
  float wantedspeed = 0;

  /// Sends "dorecoil" to the recoil camera, plays a hurt sound (when the
  /// footstep source is silent and hit points are not below zero), then
  /// subtracts `damage` as it is: no armour, no clamp.
  void Damage(float damage);
  /// Flips `crouching` unless something on `mask` is within 2.2 units above.
  void crouchcheck();

  /// Seeds the hurt-sound draws (replays and tests).
  void SeedRandom(unsigned seed) { random_.seed(seed); }

  void Awake() override;
  void Start() override;
  void Update() override;
  /// Takes the heading helper object along: a match respawns players often.
  void OnDestroy() override;
  /// A copied player (a spawned template) points into its own tree.
  void OnCloned(const engine::CloneMap& map) override;

 private:
  void LadderMode(float dt);
  void GroundAndAirMode(float dt);
  void Footsteps();
  void TakeOffAndLanding();
  void SetAnimators(const char* name, bool value, bool weaponFirst);
  float Random01();

  std::mt19937 random_{0x7a11u};
};

}  // namespace ferrox::combat
