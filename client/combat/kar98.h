#pragma once
// Kar98: the bolt-action rifle. It eases the two cameras' fields of view,
// picks a stance (retracted, running, aiming, hip), handles the magazine and
// fires through the player's ray shooter. Firing, the bolt, reloading, shell
// ejection, the muzzle flash, melee and throw are routines paced by the
// rifle's own animation clips. Reloads go by clip when the rifle is empty and
// one cartridge at a time otherwise.
#include <random>

#include "engine/animation/animation.h"
#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/routine/routine.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

class camerapitch;
class playercontroller;
class rayshooter;
class weaponinventory;

class Kar98 : public engine::Cloneable<Kar98, engine::Behaviour> {
 public:
  using Vec3 = engine::Vec3;
  using Sound = engine::AudioClipPtr;
  using Clip = engine::AnimationClipPtr;

  Vec3 normalposition{0}, aimposition{0}, retractPos{0};
  float aimFOV = 45;
  float normalFOV = 65;
  float weaponnormalFOV = 32;
  float weaponaimFOV = 20;
  float speed = 2;
  engine::ComponentHandle<engine::AudioSource> myAudioSource, fireAudioSource;
  Sound emptySound, fireSound, readySound, reloadSound, boltactionSound, toReloadSound, reloadOnceSound,
      reloadLastSound;
  int projectilecount = 1;
  float inaccuracy = 0.02f;
  float spreadNormal = 0.08f;
  float spreadAim = 0.02f;
  float force = 500;
  float damage = 50;
  float range = 100;
  float recoil = 0;
  Clip fireAnim;
  float fireAnimSpeed = 1.1f;
  Clip boltactionAnim, reloadAnim, toReloadAnim, reloadOnceAnim, reloadLastAnim, readyAnim, hideAnim;
  engine::GameObjectHandle shell, shellPos;
  float shellejectdelay = 0;
  int ammo = 200;
  int currentammo = 20;
  int clipSize = 20;
  engine::GameObjectHandle muzzlesmoke, muzzle, clipShell, meleeweapon;
  engine::ComponentHandle<engine::Camera> weaponcamera;
  engine::GameObjectHandle recoilCamera;
  float runXrotation = 20;
  float runYrotation = 0;
  Vec3 runposition{0};
  float nextField = 0;
  float weaponnextfield = 0;
  Vec3 wantedrotation{0};
  bool canaim = true;
  bool canfire = true;
  bool canreload = true;
  bool retract = false;
  bool isreloading = false;
  engine::GameObjectHandle grenadethrower, rayfirer, player;
  engine::ComponentHandle<rayshooter> weaponfirer;
  engine::ComponentHandle<playercontroller> playercontrol;
  engine::ComponentHandle<weaponinventory> inventory;
  engine::ComponentHandle<camerapitch> cameracontroller;
  engine::ComponentHandle<engine::Animation> myanimation;

  /// The readying step: on first start, on "doNormal". A reload cut short by
  /// a put-away (its routine died with the object) is started afresh.
  void onstart();
  void fire();
  /// Starts a reload unless an animation plays, reloading is not allowed or one runs.
  void reload();

  void SeedRandom(unsigned seed) { random_.seed(seed); }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  engine::Routine setFire();
  engine::Routine setreload(float length);
  engine::Routine hideClip(float length);
  engine::Routine ejectshell(float delay);
  engine::Routine flashthemuzzle();
  engine::Routine setMelee();
  engine::Routine setThrowGrenade();
  void LoadOne();
  void Refill(int old);
  void FinishReload();
  bool Animating() const;
  void PlayAnim(const Clip& c, float playbackSpeed = 1);
  void PlaySound(const Sound& s);
  void MoveModel(Vec3 target, float maxStep);
  float Uniform(float lo, float hi);

  std::mt19937 random_{0x98u};
};

/// The whole-magazine refill: with capacity c, the count `old` remembered
/// when the reload began and reserve r, the magazine becomes
/// clamp(c, c − old, r) and the reserve loses clamp(c, c, r), the clamp
/// testing its low bound first. For old ≥ 0 both are min(c, r): cartridges
/// left in the magazine are discarded.
struct Refilled {
  int magazine;
  int reserve;
};
Refilled RefillMagazine(int clipSize, int old, int reserve);

}  // namespace ferrox::combat
