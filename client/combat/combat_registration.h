#pragma once
// Registers the combat components for JSON scenes: the player body
// (playercontroller, AimScript, camerapitch, bodyturn, LadderVolume,
// weaponinventory), the weapons kit, the weapons and explosives, and the
// range's scripted driver RangeDriver.
namespace engine::data {
class ComponentRegistry;
}

namespace ferrox::combat {
void RegisterCombatComponents(engine::data::ComponentRegistry& registry);
/// The firearms, the shovel, the thrower and the explosives (part of the above).
void RegisterWeaponComponents(engine::data::ComponentRegistry& registry);
}  // namespace ferrox::combat
