/*
 * Links the physics components to scene JSON and to the live world. The registry calls pair JSON
 * names with members, so most values go straight into fields, while a rigid body's velocity goes
 * through its accessors. PhysicsSettings is plain data until it wakes and hands its values to the
 * world and the engine.
 */
#include "engine/physics/physics_registration.h"

#include "engine/data/component_registry.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_settings.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace engine {

// Of makes the world if the engine has none yet. The values are copied once, so this code does not
// pass on later edits to the fields.
void PhysicsSettings::Awake() {
  PhysicsWorld& w = PhysicsWorld::Of(engine());
  w.SetGravity(gravity);
  w.queriesHitTriggers = queriesHitTriggers;
  engine().SetFixedDeltaTime(fixedDeltaTime);
  // The list can only switch pairs off; pairs it leaves out keep the setting they had.
  for (const auto& [a, b] : ignoreLayerCollisions) w.IgnoreLayerCollision(a, b, true);
}

namespace {
template <class T>
data::ComponentType<T>& ColliderFields(data::ComponentType<T>& t) {
  // Both members belong to Collider, so the value type is spelled out instead of deduced from a
  // pointer to a base class member.
  return t.template Field<bool>("isTrigger", &T::isTrigger).template Field<Vec3>("center", &T::center);
}
}  // namespace

void RegisterPhysicsComponents(data::ComponentRegistry& r) {
  ColliderFields(r.Register<BoxCollider>("BoxCollider")).Field("size", &BoxCollider::size);
  ColliderFields(r.Register<SphereCollider>("SphereCollider")).Field("radius", &SphereCollider::radius);
  ColliderFields(r.Register<CapsuleCollider>("CapsuleCollider"))
      .Field("radius", &CapsuleCollider::radius)
      .Field("height", &CapsuleCollider::height)
      .Field("direction", &CapsuleCollider::direction);
  // Skips ColliderFields, so this registration offers no isTrigger or center for a mesh.
  r.Register<MeshCollider>("MeshCollider")
      .Field("vertices", &MeshCollider::vertices)
      .Field("triangles", &MeshCollider::triangles);
  r.Register<Rigidbody>("Rigidbody")
      .Field("mass", &Rigidbody::mass)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic)
      .Custom(
          "velocity", [](Rigidbody& b, const nlohmann::json& j, data::LoadContext&) { b.SetVelocity(j.get<Vec3>()); },
          [](const Rigidbody& b) { return nlohmann::json(b.velocity()); });
  r.Register<CharacterController>("CharacterController")
      .Field<Vec3>("center", &CharacterController::center)
      .Field("height", &CharacterController::height)
      .Field("radius", &CharacterController::radius)
      .Field("slopeLimit", &CharacterController::slopeLimit)
      .Field("stepOffset", &CharacterController::stepOffset)
      .Field("skinWidth", &CharacterController::skinWidth);
  r.Register<PhysicsSettings>("PhysicsSettings")
      .Field("gravity", &PhysicsSettings::gravity)
      .Field("fixedDeltaTime", &PhysicsSettings::fixedDeltaTime)
      .Field("queriesHitTriggers", &PhysicsSettings::queriesHitTriggers)
      .Field("ignoreLayerCollisions", &PhysicsSettings::ignoreLayerCollisions);
}

}  // namespace engine
