#pragma once
// Registers the physics components for JSON scenes: BoxCollider,
// SphereCollider, CapsuleCollider, MeshCollider, Rigidbody,
// CharacterController and PhysicsSettings, each with its fields.
namespace engine::data {
class ComponentRegistry;
}

namespace engine {
void RegisterPhysicsComponents(data::ComponentRegistry& registry);
}
