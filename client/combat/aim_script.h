#pragma once
// AimScript: a weapon camera that zooms while "Fire2" is held (position and
// field of view ease towards the zoomed values, the aim sound plays once per
// hold) and sways with the pointer axes. Starting it hides the system pointer.
#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/scene/behaviour.h"

namespace ferrox::combat {

/// The system pointer's visibility (process-wide, like the pointer itself).
struct Cursor {
  static bool visible();
  static void SetVisible(bool visible);
};

class AimScript : public engine::Cloneable<AimScript, engine::Behaviour> {
 public:
  float mouseX = 0, mouseY = 0;
  engine::Quat rotationSpeed{1, 0, 0, 0};
  float aimSpeed = 6.5f;
  float moveSpeed = 15;
  engine::Vec3 defaultPosition{0}, zoomPosition{0};
  engine::ComponentHandle<engine::Camera> gunCamera;
  float fovSpeed = 15;
  float zoomFov = 30;
  float defaultFov = 60;
  engine::ComponentHandle<engine::AudioSource> aimSound;
  bool soundHasPlayed = false;

  void Start() override;
  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;
};

}  // namespace ferrox::combat
