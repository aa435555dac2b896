/*
 * Binds component names and field names used in scene data to the C++ types and members that they
 * fill. RegisterCombatComponents is the entry point and calls RegisterWeaponComponents for the
 * weapons along the way. Plain members are bound directly, while lists that need their own parsing
 * go through a custom reader, such as ReadSteps for the range driver's script. A member that is
 * not listed here keeps its default when a scene is loaded.
 */
#include "client/combat/combat_registration.h"

#include "client/combat/aim_script.h"
#include "engine/animation/animation_data.h"
#include "client/combat/ammo_pickup.h"
#include "client/combat/neighbours.h"
#include "client/combat/playercontroller.h"
#include "client/combat/range_driver.h"
#include "client/combat/rayshooter.h"
#include "engine/audio/audio_data.h"
#include "engine/data/component_registry.h"
#include "client/combat/object_list_field.h"

namespace ferrox::combat {

namespace {

// Turns a JSON array into the driver's steps. Each entry needs a numeric "at" and one action key;
// a missing "at" throws from the JSON library, and a wrong shape throws here, so a bad script
// stops with an error instead of running in part.
void ReadSteps(RangeDriver& d, const nlohmann::json& j, engine::data::LoadContext&) {
  if (!j.is_array()) throw nlohmann::json::other_error::create(501, "steps must be an array", &j);
  // The array replaces whatever steps the driver already held; it does not add to them.
  d.steps.clear();
  for (const auto& s : j) {
    RangeDriver::Step step;
    step.at = s.at("at").get<float>();
    // The keys are tried in this order, so an entry holding both "stick" and "look" is read as a
    // stick step.
    if (s.contains("stick")) {
      step.action = "stick";
      step.value = s["stick"].get<engine::Vec2>();
    } else if (s.contains("look")) {
      step.action = "look";
      step.value = s["look"].get<engine::Vec2>();
    } else if (s.contains("damage")) {
      step.action = "damage";
      // Damage is a single number and travels in value.x; for example, {"at": 2, "damage": 30}
      // gives value.x = 30 at time 2.
      step.value.x = s["damage"].get<float>();
    } else {
      // The button actions share one form, with the key as the action and its string as the
      // button: {"at": 1, "tap": "fire"} gives action "tap" and button "fire". The loop runs
      // through all three keys, so if an entry has more than one, the last in this list wins.
      for (const char* a : {"press", "release", "tap"})
        if (s.contains(a)) {
          step.action = a;
          step.button = s[a].get<std::string>();
        }
    }
    // An empty action means that no known key was found, so a misspelt key is reported here along
    // with the offending entry.
    if (step.action.empty())
      throw nlohmann::json::other_error::create(501, "a step needs stick, look, damage, press, release or tap", &s);
    d.steps.push_back(std::move(step));
  }
}

}  // namespace

void RegisterCombatComponents(engine::data::ComponentRegistry& r) {
  using P = playercontroller;
  // The strings are what scene data is matched against, so a member can be renamed freely, but
  // changing its string breaks the scenes that use it.
  r.Register<P>("playercontroller")
      .Field("mycamera", &P::mycamera)
      .Field("jumpHeight", &P::jumpHeight)
      .Field("jumpinterval", &P::jumpinterval)
      .Field("nextjump", &P::nextjump)
      .Field("maxhitpoints", &P::maxhitpoints)
      .Field("hitpoints", &P::hitpoints)
      .Field("regen", &P::regen)
      .Field("healthtext", &P::healthtext)
      .Field("hurtsounds", &P::hurtsounds)
      .Field("painflashtexture", &P::painflashtexture)
      .Field("recoilCamera", &P::recoilCamera)
      .Field("gravity", &P::gravity)
      .Field("normalspeed", &P::normalspeed)
      .Field("runspeed", &P::runspeed)
      .Field("crouchspeed", &P::crouchspeed)
      .Field("crouchHeight", &P::crouchHeight)
      .Field("normalHeight", &P::normalHeight)
      .Field("camerahighposition", &P::camerahighposition)
      .Field("cameralowposition", &P::cameralowposition)
      .Field("dampTime", &P::dampTime)
      .Field("climbspeed", &P::climbspeed)
      .Field("myAudioSource", &P::myAudioSource)
      .Field("myAudioSource2", &P::myAudioSource2)
      .Field("walkloop", &P::walkloop)
      .Field("runloop", &P::runloop)
      .Field("crouchloop", &P::crouchloop)
      .Field("climbloop", &P::climbloop)
      .Field("jumpclip", &P::jumpclip)
      .Field("landclip", &P::landclip)
      .Field("falldamage", &P::falldamage)
      .Field("falltreshold", &P::falltreshold)
      .Field("Deadplayer", &P::Deadplayer)
      .Field("weaponroot", &P::weaponroot)
      .Field("head", &P::head)
      .Field("mask", &P::mask);
  r.Register<AimScript>("AimScript")
      .Field("aimSpeed", &AimScript::aimSpeed)
      .Field("moveSpeed", &AimScript::moveSpeed)
      .Field("defaultPosition", &AimScript::defaultPosition)
      .Field("zoomPosition", &AimScript::zoomPosition)
      .Field("gunCamera", &AimScript::gunCamera)
      .Field("fovSpeed", &AimScript::fovSpeed)
      .Field("zoomFov", &AimScript::zoomFov)
      .Field("defaultFov", &AimScript::defaultFov)
      .Field("aimSound", &AimScript::aimSound);
  r.Register<camerapitch>("camerapitch")
      .Field("sensitivityY", &camerapitch::sensitivityY)
      .Field("minimumY", &camerapitch::minimumY)
      .Field("maximumY", &camerapitch::maximumY);
  r.Register<bodyturn>("bodyturn").Field("sensitivityX", &bodyturn::sensitivityX);
  // Has no fields to set.
  r.Register<LadderVolume>("LadderVolume");
  // The return time is left out because it is running state: a box starts out available.
  r.Register<AmmoPickup>("AmmoPickup")
      .Field("amount", &AmmoPickup::amount)
      .Field("respawnSeconds", &AmmoPickup::respawnSeconds);
  using W = weaponinventory;
  // The weapons list goes through the ObjectList reader, which is given the key name as well as
  // the member.
  r.Register<W>("weaponinventory")
      .Field("currentweapon", &W::currentweapon)
      .Custom("weapons", ObjectList(&W::weapons, "weapons"))
      .Field("selectedweapon", &W::selectedweapon)
      .Field("switchtime", &W::switchtime)
      .Field("grenade", &W::grenade)
      .Field("ammotext", &W::ammotext)
      .Field("crosshair", &W::crosshair);
  RegisterWeaponComponents(r);
  using R = rayshooter;
  // The shot callback is not a field: CombatNet sets it at run time on the role this client owns.
  r.Register<R>("rayshooter")
      .Field("damage", &R::damage)
      .Field("range", &R::range)
      .Field("force", &R::force)
      .Field("projectilecount", &R::projectilecount)
      .Field("inaccuracy", &R::inaccuracy)
      .Field("hitLayers", &R::hitLayers)
      .Field("muzzle", &R::muzzle)
      .Field("tracer", &R::tracer)
      .Field("tracerLifetime", &R::tracerLifetime)
      .Field("untaggedImpact", &R::untaggedImpact)
      .Field("dirtImpact", &R::dirtImpact)
      .Field("metalImpact", &R::metalImpact)
      .Field("woodImpact", &R::woodImpact)
      .Field("waterImpact", &R::waterImpact)
      .Field("glassImpact", &R::glassImpact)
      .Field("fleshImpact", &R::fleshImpact)
      .Field("meleeImpact", &R::meleeImpact)
      .Field("impactLifetime", &R::impactLifetime);
  // Steps need a custom reader because each entry may take one of several forms.
  r.Register<RangeDriver>("RangeDriver")
      .Custom("steps", ReadSteps)
      .Field("player", &RangeDriver::player)
      .Field("controls", &RangeDriver::controls)
      .Field("reportEvery", &RangeDriver::reportEvery)
      .Field("print", &RangeDriver::print);
}

}  // namespace ferrox::combat
