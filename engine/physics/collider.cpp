/*
 * Ties a collider's time in the physics world to its enabled state. Enabling only marks the object
 * dirty; bodies are made later by a flush, which asking for bodyId also forces. Disabling and
 * refreshing take the collider out first and then mark the object, so what is left is built again.
 */
#include "engine/physics/collider.h"

#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/scene/game_object.h"

namespace engine {

std::string_view RaycastHit::tag() const {
  GameObject* o = object.Get();
  return o ? std::string_view(o->tag()) : std::string_view();
}

BodyId Collider::bodyId() const {
  if (PhysicsWorld* w = PhysicsWorld::Find(engine())) w->Flush();
  return body_;
}

// A Rigidbody that has no body in the world counts as none, so null does not prove the component
// is missing.
Rigidbody* Collider::attachedRigidbody() const {
  Rigidbody* rb = gameObject().GetComponent<Rigidbody>();
  return rb && rb->bodyId() ? rb : nullptr;
}

void Collider::OnEnable() {
  in_world_ = true;
  PhysicsWorld::Of(engine()).MarkDirty(gameObject());
}

void Collider::OnDisable() {
  in_world_ = false;
  if (PhysicsWorld* w = PhysicsWorld::Find(engine())) {
    w->RemoveCollider(*this);
    w->MarkDirty(gameObject());
  }
}

void Collider::Refresh() {
  if (!in_world_) return;
  if (PhysicsWorld* w = PhysicsWorld::Find(engine())) {
    w->RemoveCollider(*this);
    // A collider beside a Rigidbody is part of that body, so the whole body must go before changed
    // shape fields are read again.
    if (Rigidbody* rb = gameObject().GetComponent<Rigidbody>()) w->RemoveRigidbody(*rb);
    w->MarkDirty(gameObject());
  }
}

std::string Collider::TypeName() const {
  switch (shape()) {
    case Shape::Box:
      return "BoxCollider";
    case Shape::Sphere:
      return "SphereCollider";
    case Shape::Capsule:
      return "CapsuleCollider";
    case Shape::Mesh:
      return "MeshCollider";
    case Shape::Controller:
      return "CharacterController";
  }
  return "Collider";
}

}  // namespace engine
