/*
 * Tells the component registry which combat components exist and which of their members data may
 * set, each under a text name. The firearms go through a template that registers the fields of
 * their common base, bolt-action rifles get a second layer on top, and each type's own fields are
 * chained after that. The remaining components, from the shovel to the rocket, list their fields
 * directly. The text names are what data refers to, so renaming a member leaves data working only
 * while its string stays the same.
 */
#include "client/combat/akimboshooter.h"
#include "client/combat/combat_net.h"
#include "client/combat/combat_registration.h"
#include "client/combat/copyweapon.h"
#include "client/combat/explosives.h"
#include "client/combat/meleeattack.h"
#include "client/combat/object_list_field.h"
#include "client/combat/shared_objects.h"
#include "client/combat/shovel.h"
#include "client/combat/thrower.h"
#include "client/combat/kar98.h"
#include "client/combat/mg42shooter.h"
#include "client/combat/panzershreck.h"
#include "client/combat/springfield.h"
#include "client/combat/trenchgun.h"
#include "engine/animation/animation_data.h"
#include "engine/audio/audio_data.h"
#include "engine/data/component_registry.h"

namespace ferrox::combat {

namespace {

// A member of the shared core, as a member of the weapon being registered.
template <class T, class F>
F T::*Of(F firearm::*m) {
  // Naming an inherited member through T still yields a pointer typed on firearm. The cast makes
  // it a pointer to a member of T, the class being registered, and compiles only if T derives from
  // firearm.
  return static_cast<F T::*>(m);
}

/// The fields every firearm has (the rocket launcher ignores the ray ones).
template <class T>
engine::data::ComponentType<T>& Firearm(engine::data::ComponentRegistry& r, const char* name) {
  // The registry's entry is held by reference and returned at the end, so that callers can go on
  // adding fields to the same entry.
  auto& c = r.Register<T>(name);
  // The compiler does not check a string against the member beside it. Two fields of the same
  // type, such as aimFOV and normalFOV, could be swapped and still build, so keep each pair
  // matched by hand.
  c.Field("normalposition", Of<T>(&firearm::normalposition))
      .Field("aimposition", Of<T>(&firearm::aimposition))
      .Field("retractPos", Of<T>(&firearm::retractPos))
      .Field("aimFOV", Of<T>(&firearm::aimFOV))
      .Field("normalFOV", Of<T>(&firearm::normalFOV))
      .Field("weaponnormalFOV", Of<T>(&firearm::weaponnormalFOV))
      .Field("weaponaimFOV", Of<T>(&firearm::weaponaimFOV))
      .Field("speed", Of<T>(&firearm::speed))
      .Field("myAudioSource", Of<T>(&firearm::myAudioSource))
      .Field("fireAudioSource", Of<T>(&firearm::fireAudioSource))
      .Field("emptySound", Of<T>(&firearm::emptySound))
      .Field("fireSound", Of<T>(&firearm::fireSound))
      .Field("readySound", Of<T>(&firearm::readySound))
      .Field("reloadSound", Of<T>(&firearm::reloadSound))
      .Field("projectilecount", Of<T>(&firearm::projectilecount))
      .Field("inaccuracy", Of<T>(&firearm::inaccuracy))
      .Field("spreadNormal", Of<T>(&firearm::spreadNormal))
      .Field("spreadAim", Of<T>(&firearm::spreadAim))
      .Field("force", Of<T>(&firearm::force))
      .Field("damage", Of<T>(&firearm::damage))
      .Field("range", Of<T>(&firearm::range))
      .Field("recoil", Of<T>(&firearm::recoil))
      .Field("fireAnim", Of<T>(&firearm::fireAnim))
      .Field("fireAnimSpeed", Of<T>(&firearm::fireAnimSpeed))
      .Field("reloadAnim", Of<T>(&firearm::reloadAnim))
      .Field("readyAnim", Of<T>(&firearm::readyAnim))
      .Field("hideAnim", Of<T>(&firearm::hideAnim))
      .Field("shell", Of<T>(&firearm::shell))
      .Field("shellPos", Of<T>(&firearm::shellPos))
      .Field("shellejectdelay", Of<T>(&firearm::shellejectdelay))
      .Field("ammo", Of<T>(&firearm::ammo))
      .Field("currentammo", Of<T>(&firearm::currentammo))
      .Field("muzzlesmoke", Of<T>(&firearm::muzzlesmoke))
      .Field("muzzle", Of<T>(&firearm::muzzle))
      .Field("meleeweapon", Of<T>(&firearm::meleeweapon))
      .Field("weaponcamera", Of<T>(&firearm::weaponcamera))
      .Field("recoilCamera", Of<T>(&firearm::recoilCamera))
      .Field("runXrotation", Of<T>(&firearm::runXrotation))
      .Field("runYrotation", Of<T>(&firearm::runYrotation))
      .Field("runposition", Of<T>(&firearm::runposition))
      .Field("grenadethrower", Of<T>(&firearm::grenadethrower))
      .Field("rayfirer", Of<T>(&firearm::rayfirer))
      .Field("player", Of<T>(&firearm::player));
  return c;
}

// Adds the fields common to the bolt-action rifles to an entry that Firearm has already filled.
// The casts are written out because Of takes members of firearm only, and a pointer to a member of
// boltrifle does not convert to that.
template <class T>
void BoltRifle(engine::data::ComponentType<T>& c) {
  // The first four are sounds and the last four animation clips, in the same order: working the
  // bolt, opening the reload, loading once and closing it.
  c.Field("boltactionSound", static_cast<engine::AudioClipPtr T::*>(&boltrifle::boltactionSound))
      .Field("toReloadSound", static_cast<engine::AudioClipPtr T::*>(&boltrifle::toReloadSound))
      .Field("reloadOnceSound", static_cast<engine::AudioClipPtr T::*>(&boltrifle::reloadOnceSound))
      .Field("reloadLastSound", static_cast<engine::AudioClipPtr T::*>(&boltrifle::reloadLastSound))
      .Field("boltactionAnim", static_cast<engine::AnimationClipPtr T::*>(&boltrifle::boltactionAnim))
      .Field("toReloadAnim", static_cast<engine::AnimationClipPtr T::*>(&boltrifle::toReloadAnim))
      .Field("reloadOnceAnim", static_cast<engine::AnimationClipPtr T::*>(&boltrifle::reloadOnceAnim))
      .Field("reloadLastAnim", static_cast<engine::AnimationClipPtr T::*>(&boltrifle::reloadLastAnim));
}

}  // namespace

// Each type is registered once, under a name equal to its class name. The one-letter aliases below
// share this function's scope, so a new one needs a letter not yet taken.
void RegisterWeaponComponents(engine::data::ComponentRegistry& r) {
  // The entry is kept in a reference because BoltRifle returns nothing to chain on, and this rifle
  // still has a field of its own to add.
  auto& kar = Firearm<Kar98>(r, "Kar98");
  BoltRifle(kar);
  kar.Field("clipShell", &Kar98::clipShell);
  // This rifle adds no data fields to those of its base classes, so the two shared layers cover it
  // completely.
  BoltRifle(Firearm<springfield>(r, "springfield"));
  using T = trenchgun;
  // Members declared in the class itself already have the right pointer type, so they are passed
  // without the cast that the shared fields need.
  Firearm<T>(r, "trenchgun")
      .Field("pumpSound", &T::pumpSound)
      .Field("reloadonceSound", &T::reloadonceSound)
      .Field("reloadlast2Sound", &T::reloadlast2Sound)
      .Field("toreloadAnim", &T::toreloadAnim)
      .Field("reloadonceAnim", &T::reloadonceAnim)
      .Field("reloadlastAnim", &T::reloadlastAnim)
      .Field("reloadlast2Anim", &T::reloadlast2Anim)
      .Field("pumpAnim", &T::pumpAnim)
      .Field("handshell", &T::handshell);
  using M = MG42Shooter;
  // The bullets are five separate fields and not a list, so data has to name each one.
  Firearm<M>(r, "MG42Shooter")
      .Field("bullet1", &M::bullet1)
      .Field("bullet2", &M::bullet2)
      .Field("bullet3", &M::bullet3)
      .Field("bullet4", &M::bullet4)
      .Field("bullet5", &M::bullet5)
      .Field("reload2Anim", &M::reload2Anim);
  using A = akimboshooter;
  // The paired fields come on top of the shared ones: fireAudioSource, fireAnim, shellPos and
  // muzzle are still registered by Firearm, and data can fill both sets.
  Firearm<A>(r, "akimboshooter")
      .Field("fireAudioSource1", &A::fireAudioSource1)
      .Field("fireAudioSource2", &A::fireAudioSource2)
      .Field("fireAnim1", &A::fireAnim1)
      .Field("fireAnim2", &A::fireAnim2)
      .Field("shellPos1", &A::shellPos1)
      .Field("shellPos2", &A::shellPos2)
      .Field("muzzleLeft", &A::muzzleLeft)
      .Field("muzzlesmokeleft", &A::muzzlesmokeleft)
      .Field("muzzleRight", &A::muzzleRight)
      .Field("muzzlesmokeright", &A::muzzlesmokeright);
  using Z = panzershreck;
  // These four follow the full set of firearm fields, so the ray settings can be given in data for
  // this weapon as well.
  Firearm<Z>(r, "panzershreck")
      .Field("projectile", &Z::projectile)
      .Field("projectilePos", &Z::projectilePos)
      .Field("smoothdamping", &Z::smoothdamping)
      .Field("ammoToReload", &Z::ammoToReload);
  using S = shovel;
  // The shovel does not derive from firearm, so it repeats the names it has in common with the
  // guns, spelled alike, and has no ammunition, muzzle or aiming fields. Its sounds and animations
  // for a strike are lists, from which one is picked per swing. Working state such as retract,
  // canfire and wantedrotation is left out, as are the component handles that the code looks up
  // itself.
  r.Register<S>("shovel")
      .Field("normalposition", &S::normalposition)
      .Field("speed", &S::speed)
      .Field("player", &S::player)
      .Field("myAudioSource", &S::myAudioSource)
      .Field("fireAudioSource", &S::fireAudioSource)
      .Field("fireSounds", &S::fireSounds)
      .Field("readySound", &S::readySound)
      .Field("fireAnims", &S::fireAnims)
      .Field("normalFOV", &S::normalFOV)
      .Field("weaponnormalFOV", &S::weaponnormalFOV)
      .Field("fireAnimSpeed", &S::fireAnimSpeed)
      .Field("inaccuracy", &S::inaccuracy)
      .Field("force", &S::force)
      .Field("damage", &S::damage)
      .Field("range", &S::range)
      .Field("readyAnim", &S::readyAnim)
      .Field("hideAnim", &S::hideAnim)
      .Field("retractPos", &S::retractPos)
      .Field("rayfirer", &S::rayfirer)
      .Field("grenadethrower", &S::grenadethrower)
      .Field("runXrotation", &S::runXrotation)
      .Field("runYrotation", &S::runYrotation)
      .Field("runposition", &S::runposition)
      .Field("meleeweapon", &S::meleeweapon)
      .Field("weaponcamera", &S::weaponcamera);
  // The player may be left unset in data, since throwstuff then searches the scene for it. The
  // inventory and animation handles are not offered here because the component finds them itself.
  r.Register<thrower>("thrower")
      .Field("throwforce", &thrower::throwforce)
      .Field("ejectdelay", &thrower::ejectdelay)
      .Field("projectile", &thrower::projectile)
      .Field("throwSound", &thrower::throwSound)
      .Field("myAudioSource", &thrower::myAudioSource)
      .Field("player", &thrower::player);
  // Five animation clips and five sounds, one of each for firing, reloading, melee, throwing and
  // readying. A new action needs an entry in both halves.
  r.Register<copyweapon>("copyweapon")
      .Field("fireAnim", &copyweapon::fireAnim)
      .Field("reloadAnim", &copyweapon::reloadAnim)
      .Field("meleeAnim", &copyweapon::meleeAnim)
      .Field("throwAnim", &copyweapon::throwAnim)
      .Field("readyAnim", &copyweapon::readyAnim)
      .Field("fireSound", &copyweapon::fireSound)
      .Field("reloadSound", &copyweapon::reloadSound)
      .Field("meleeSound", &copyweapon::meleeSound)
      .Field("throwSound", &copyweapon::throwSound)
      .Field("readySound", &copyweapon::readySound);
  // The names myAudioSource and rayfirer match those used by the firearms and the shovel, so the
  // same spelling works in data for all of them.
  r.Register<meleeattack>("meleeattack")
      .Field("attackSound", &meleeattack::attackSound)
      .Field("attackAnim", &meleeattack::attackAnim)
      .Field("fireDelay", &meleeattack::fireDelay)
      .Field("myAudioSource", &meleeattack::myAudioSource)
      .Field("rayfirer", &meleeattack::rayfirer);
  using E = explosionForce;
  // The alias stands for the component class; the barrel registered next has a member of the same
  // name, which is a different thing.
  r.Register<E>("explosionForce")
      .Field("radius", &E::radius)
      .Field("power", &E::power)
      .Field("waitTime", &E::waitTime)
      .Field("damage", &E::damage)
      .Field("explodeSounds", &E::explodeSounds)
      .Field("myrotation", &E::myrotation)
      .Field("creditOwner", &E::creditOwner);
  using B = ExplosiveBarrelScript;
  // Here explosionForce, reached through the barrel's class, is the barrel's own member and not
  // the component registered just above.
  r.Register<B>("ExplosiveBarrelScript")
      .Field("explode", &B::explode)
      .Field("explosionTemplate", &B::explosionTemplate)
      .Field("destroyedBarrelTemplate", &B::destroyedBarrelTemplate)
      .Field("minTime", &B::minTime)
      .Field("maxTime", &B::maxTime)
      .Field("explosionRadius", &B::explosionRadius)
      .Field("explosionForce", &B::explosionForce);
  // Registered by name alone: data can refer to this component and the next, but is offered no
  // field to set on either.
  r.Register<Target>("Target");
  r.Register<TransformSync>("TransformSync");
  // The template list goes through Custom with an ObjectList adapter instead of a plain Field. Its
  // name is given twice, once to the registry and once to the adapter; change both together.
  r.Register<CombatNet>("CombatNet")
      .Field("rayfirer", &CombatNet::rayfirer)
      .Field("tracer", &CombatNet::tracer)
      .Field("tracerLifetime", &CombatNet::tracerLifetime)
      .Field("shotSound", &CombatNet::shotSound)
      .Custom("sharedTemplates", ObjectList(&CombatNet::sharedTemplates, "sharedTemplates"));
  // Grenade and rocket each have a field called explosion, registered separately for each type, so
  // setting one has no effect on the other.
  r.Register<grenade>("grenade").Field("fuse", &grenade::fuse).Field("explosion", &grenade::explosion);
  r.Register<rocket>("rocket")
      .Field("speed", &rocket::speed)
      .Field("lifetime", &rocket::lifetime)
      .Field("hitLayers", &rocket::hitLayers)
      .Field("explosion", &rocket::explosion);
}

}  // namespace ferrox::combat
