#pragma once
// Registers the player body's components for JSON scenes: playercontroller,
// AimScript, camerapitch, bodyturn, LadderVolume, weaponinventory and the
// range's scripted driver RangeDriver.
namespace engine::data {
class ComponentRegistry;
}

namespace ferrox::combat {
void RegisterCombatComponents(engine::data::ComponentRegistry& registry);
}
