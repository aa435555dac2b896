#pragma once
// Camera: a view with a field of view. Headless, it keeps what would be
// rendered with. The main camera is the first active, enabled camera on an
// object tagged "MainCamera".
#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class Camera : public Cloneable<Camera, Behaviour> {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1};

  /// The main camera of the current engine's scene, or null.
  static Camera* main();
};

}  // namespace engine
