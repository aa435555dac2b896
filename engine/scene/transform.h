/*
 * Holds only local values, so moving a parent leaves nothing to refresh in its children, and each
 * world read pays for a walk up the chain. The world setters turn their argument into local values
 * through the parent as it is at the time of the call, so a later change of the parent moves this
 * object too.
 */
#pragma once
// Transform: position, rotation and scale of a scene object, local to its
// parent. World values are computed from the parent chain on demand.
#include <string_view>

#include "engine/core/math.h"

namespace engine {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  // Each transform is tied to one owner; CopyLocalFrom is the way to take over another's values.
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *owner_; }
  Transform* parent() const;
  Transform* root();
  int childCount() const;
  Transform* GetChild(int index) const;
  /// Child path such as "A/B/C", searched below this transform (inactive objects too).
  Transform* Find(std::string_view path) const;
  void SetParent(Transform* parent, bool worldPositionStays = true);

  Vec3 localPosition() const { return local_position_; }
  Quat localRotation() const { return local_rotation_; }
  Vec3 localScale() const { return local_scale_; }
  Vec3 localEulerAngles() const { return math::EulerAngles(local_rotation_); }
  void SetLocalPosition(Vec3 p) { local_position_ = p; }
  // Normalized because the rotation code treats the stored quaternion as a unit one.
  void SetLocalRotation(Quat q) { local_rotation_ = glm::normalize(q); }
  void SetLocalScale(Vec3 s) { local_scale_ = s; }
  void SetLocalEulerAngles(Vec3 degrees) { local_rotation_ = math::Euler(degrees); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 eulerAngles() const { return math::EulerAngles(rotation()); }
  Vec3 lossyScale() const;
  void SetPosition(Vec3 world);
  void SetRotation(Quat world);
  void SetEulerAngles(Vec3 degrees) { SetRotation(math::Euler(degrees)); }
  // The two calls are independent: each reads only the parent and writes its own local field, so
  // their order does not matter.
  void SetPositionAndRotation(Vec3 p, Quat q) {
    SetPosition(p);
    SetRotation(q);
  }

  Vec3 forward() const { return rotation() * math::Forward; }
  Vec3 right() const { return rotation() * math::Right; }
  Vec3 up() const { return rotation() * math::Up; }

  enum class Space { Self, World };
  void Translate(Vec3 delta, Space space = Space::Self);
  void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
  void LookAt(Vec3 worldTarget, Vec3 worldUp = math::Up);

  Mat4 localToWorldMatrix() const;
  // Inverts the whole chain's matrix on each call, which needs non-zero scales from here to the
  // top.
  Mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
  // The w of 1 makes the translation count; TransformDirection uses the rotation alone, so
  // position and scale leave a direction unchanged.
  Vec3 TransformPoint(Vec3 local) const { return Vec3(localToWorldMatrix() * Vec4(local, 1)); }
  Vec3 InverseTransformPoint(Vec3 world) const { return Vec3(worldToLocalMatrix() * Vec4(world, 1)); }
  Vec3 TransformDirection(Vec3 d) const { return rotation() * d; }
  Vec3 InverseTransformDirection(Vec3 d) const { return glm::inverse(rotation()) * d; }

  // Leaves owner_ alone, so this transform keeps its place in the hierarchy and its world values
  // may still differ from the source's.
  void CopyLocalFrom(const Transform& o) {
    local_position_ = o.local_position_;
    local_rotation_ = o.local_rotation_;
    local_scale_ = o.local_scale_;
  }

 private:
  GameObject* owner_;
  Vec3 local_position_{0};
  // The identity rotation, with w first.
  Quat local_rotation_{1, 0, 0, 0};
  Vec3 local_scale_{1};
};

}  // namespace engine
