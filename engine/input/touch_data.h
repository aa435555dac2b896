#pragma once
// Scene-data registration of the touch controls (TouchStick, TouchLookArea,
// TouchButton) with their fields.
namespace engine::data {
class ComponentRegistry;
void RegisterTouchComponents(ComponentRegistry& registry);
}  // namespace engine::data
