#pragma once
// Scene-data registration of cameras, particle systems and lights.
namespace engine::data {
class ComponentRegistry;
void RegisterRenderComponents(ComponentRegistry& registry);
}  // namespace engine::data
