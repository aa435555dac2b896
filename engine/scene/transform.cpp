/*
 * Converts between a scene object's local values and world space. The hierarchy itself belongs to
 * the GameObject, so steps up or down the tree go through the owner and come back as that object's
 * transform. World getters recurse through parent() up to the top object; world setters undo the
 * parent's part and write only the local fields.
 */
#include "engine/scene/transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/game_object.h"

namespace engine {

Transform* Transform::parent() const {
  GameObject* p = owner_->parent();
  return p ? &p->transform() : nullptr;
}

Transform* Transform::root() {
  Transform* t = this;
  while (Transform* p = t->parent()) t = p;
  return t;
}

int Transform::childCount() const { return static_cast<int>(owner_->children().size()); }

Transform* Transform::GetChild(int index) const {
  const auto& c = owner_->children();
  if (index < 0 || index >= static_cast<int>(c.size())) return nullptr;
  return &c[index]->transform();
}

Transform* Transform::Find(std::string_view path) const {
  GameObject* o = owner_->Find(path);
  return o ? &o->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  owner_->SetParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}

Mat4 Transform::localToWorldMatrix() const {
  // Read right to left: scale, then rotate, then move, with the parent's matrix applied last.
  // Under an unrotated parent at x = 10 with scale 2, local x = 1 lands at 10 + 2 * 1 = 12.
  Mat4 m =
      glm::translate(Mat4(1), local_position_) * glm::mat4_cast(local_rotation_) * glm::scale(Mat4(1), local_scale_);
  if (Transform* p = parent()) m = p->localToWorldMatrix() * m;
  return m;
}

Vec3 Transform::position() const {
  Transform* p = parent();
  return p ? Vec3(p->localToWorldMatrix() * Vec4(local_position_, 1)) : local_position_;
}

Quat Transform::rotation() const {
  Transform* p = parent();
  return p ? glm::normalize(p->rotation() * local_rotation_) : local_rotation_;
}

Vec3 Transform::lossyScale() const {
  Transform* p = parent();
  // Multiplies axis by axis and ignores rotation, so the result is inexact for a rotated child
  // under an unevenly scaled parent.
  return p ? p->lossyScale() * local_scale_ : local_scale_;
}

void Transform::SetPosition(Vec3 world) {
  Transform* p = parent();
  local_position_ = p ? Vec3(p->worldToLocalMatrix() * Vec4(world, 1)) : world;
}

void Transform::SetRotation(Quat world) {
  Transform* p = parent();
  local_rotation_ = glm::normalize(p ? glm::inverse(p->rotation()) * world : world);
}

void Transform::Translate(Vec3 delta, Space space) {
  // A Self delta is turned but not scaled, so its length is in world units.
  SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
  const Quat r = math::Euler(eulerDegrees);
  if (space == Space::Self)
    local_rotation_ = glm::normalize(local_rotation_ * r);
  else
    SetRotation(r * rotation());
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
  SetRotation(math::LookRotation(worldTarget - position(), worldUp));
}

}  // namespace engine
