/*
 * Eases a weapon between its rest and zoomed poses each frame, and turns it by the pointer axes.
 * The pointer's visibility is one flag shared by the whole process, which Start switches off.
 */
#include "client/combat/aim_script.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

namespace {
bool g_cursor_visible = true;
}

bool Cursor::visible() { return g_cursor_visible; }
void Cursor::SetVisible(bool v) { g_cursor_visible = v; }

void AimScript::OnCloned(const engine::CloneMap& map) {
  // Passes the handle's target through the clone map, so the copy uses the mapped camera.
  gunCamera = engine::ComponentHandle<engine::Camera>(map.Map(gunCamera.Get()));
  aimSound = engine::ComponentHandle<engine::AudioSource>(map.Map(aimSound.Get()));
}

void AimScript::Start() { Cursor::SetVisible(false); }

void AimScript::Update() {
  const float dt = engine::Time::deltaTime();
  const bool zoom = engine::Input::GetButton("Fire2");
  // The share of the remaining distance covered this frame: at speed 15 and 0.02 s it is 0.3.
  // Clamping stops a long frame from overshooting.
  const float move = std::clamp(dt * moveSpeed, 0.0f, 1.0f);
  const float fov = std::clamp(fovSpeed * dt, 0.0f, 1.0f);
  transform().SetLocalPosition(glm::mix(transform().localPosition(), zoom ? zoomPosition : defaultPosition, move));
  if (auto* cam = gunCamera.Get()) cam->fieldOfView += ((zoom ? zoomFov : defaultFov) - cam->fieldOfView) * fov;
  if (zoom) {
    if (!soundHasPlayed) {
      if (auto* s = aimSound.Get()) s->Play();
      soundHasPlayed = true;
    }
  } else {
    // Releasing the button arms the sound for the next hold.
    soundHasPlayed = false;
  }

  mouseX = engine::Input::GetAxis("Mouse X");
  mouseY = engine::Input::GetAxis("Mouse Y");
  // Despite its name this is a target rotation, so with the axes at rest the weapon eases back to
  // centre.
  rotationSpeed = engine::math::Euler(-mouseY, mouseX, 0);
  transform().SetLocalRotation(
      glm::slerp(transform().localRotation(), rotationSpeed, std::clamp(aimSpeed * dt, 0.0f, 1.0f)));
}

}  // namespace ferrox::combat
