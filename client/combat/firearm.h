#pragma once
// firearm: the shooter core the six firearms share. Each frame a firearm
// eases the two cameras' fields of view, picks a stance (retracted, running,
// aiming, hip), moves and turns its model towards that stance's pose,
// handles the magazine (reload when empty, a dry click when nothing is left)
// and fires while "Fire1" is held. The members differ only in their rules
// (FirearmRules), their shot and their reload; those are the virtuals below.
// Firing, reloading, shell ejection, the muzzle flash, melee and throw are
// routines paced by the weapon's own animation clips; they die with the
// weapon's object, which readying accounts for.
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

/// Where the firearms part ways (besides their shot and reload).
struct FirearmRules {
  enum class Spread {
    WhenReadied,  ///< handed to the ray shooter by readying only
    AfterFov,     ///< every frame, after the field-of-view step
    BeforeFov,    ///< every frame, before it
    None,         ///< no ray shooter at all
  };
  bool reloadButton = true;
  Spread spread = Spread::WhenReadied;
  bool aimChangesSpread = true;
  /// Throw and melee also need `canfire`; their routines clear and restore it.
  bool throwAndMeleeNeedCanfire = false;
  /// Retracted excludes the other stances (else the hip stance runs as well).
  bool retractExcludesStances = true;
  bool crosshairWhileAiming = false;
  bool crosshairAfterReadying = true;
  /// "doRetract" also sets the field-of-view targets back to the hip values.
  bool retractResetsFov = false;
};

class firearm : public engine::Behaviour {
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
  Sound emptySound, fireSound, readySound, reloadSound;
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
  Clip reloadAnim, readyAnim, hideAnim;
  engine::GameObjectHandle shell, shellPos;
  float shellejectdelay = 0;
  int ammo = 200;
  int currentammo = 20;
  int clipSize = 20;
  engine::GameObjectHandle muzzlesmoke, muzzle, meleeweapon;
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

  /// The readying step: on first start and on "doNormal". A reload (or a
  /// melee or throw) cut short by a put-away died with the object; readying
  /// releases what it held and starts the reload over.
  void onstart();
  /// One trigger pull; nothing while an animation paces the weapon.
  virtual void fire() = 0;
  /// The reload entry: refused while an animation plays, reloading is not
  /// allowed or a reload runs.
  virtual void reload() = 0;

  const FirearmRules& rules() const { return rules_; }
  void SeedRandom(unsigned seed) { random_.seed(seed); }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 protected:
  explicit firearm(FirearmRules rules) : rules_(rules) {}

  // Hooks of the frame and of readying; the defaults are the rifle's.
  virtual void HideParts() {}  ///< first thing readying does
  virtual void ReadyParts() {}
  virtual void StopSources();
  virtual void AfterRotation() {}
  virtual void EmptyMagazine();
  /// Where the next spent case appears, read after the ejection's delay.
  virtual engine::GameObject* ShellPort() const { return shellPos.Get(); }
  virtual engine::Routine flashthemuzzle();

  void HandSpread();
  bool Animating() const;
  void PlayAnim(const Clip& c, float playbackSpeed = 1);
  /// Plays `s` on the handling source: no loop, volume 1.
  void PlaySound(const Sound& s);
  /// Plays `s` on the handling source as it is set up.
  void PlayHandling(const Sound& s);
  void PlayShotSound(engine::AudioSource* source, float pitchSpread);
  /// Moves the model's local z by a uniform amount in lo..hi.
  void Kick(float lo, float hi);
  void Recoil();
  /// Points the ray shooter's tracers at `from` and fires it.
  void ShootRays(engine::GameObjectHandle from);
  /// The start every reload routine shares: the player may not climb nor the
  /// inventory switch, aiming is off, `isreloading` is set.
  void BeginReload();
  void LoadOne();
  /// The whole-magazine refill against the count `old` at the reload's start.
  void Refill(int old);
  void FinishReload();
  /// Reload entry of the whole-magazine members: `clip` paces it, `first` of
  /// its length passes before the refill.
  void ReloadWhole(const Clip& clip, float first);
  engine::Routine ejectshell(float delay);
  engine::Routine flash(engine::GameObjectHandle smoke, engine::GameObjectHandle flashObject);
  float Uniform(float lo, float hi);

  FirearmRules rules_;

 private:
  engine::Routine setreloadwhole(float length, float first);
  void HoldForSibling(bool on);
  void Stance(float step);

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
