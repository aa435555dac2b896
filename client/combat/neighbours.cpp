/*
 * Turns mouse movement into view pitch and body yaw, and tells the player's controller where a
 * ladder is while the body touches it.
 */
#include "client/combat/neighbours.h"

#include <algorithm>

#include "client/combat/playercontroller.h"
#include "engine/input/input.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

void camerapitch::Awake() {
  RegisterMessage("dorecoil", [this](const engine::ParamArr& a) {
    rotationY += (a.empty() ? 0 : a[0].AsFloat()) * 20 * engine::Time::deltaTime();
  });
}

void camerapitch::Update() {
  // The pitch is kept in rotationY and not read back from the transform, so recoil added between
  // frames is limited here too.
  rotationY = std::clamp(rotationY + engine::Input::GetAxis("Mouse Y") * sensitivityY, minimumY, maximumY);
  engine::Vec3 e = transform().localEulerAngles();
  transform().SetLocalEulerAngles({-rotationY, e.y, e.z});
}

void bodyturn::Update() {
  if (climbing) return;
  transform().Rotate({0, engine::Input::GetAxis("Mouse X") * sensitivityX, 0});
}

void LadderVolume::Touch(engine::Collider& other, bool inside) {
  engine::GameObject& body = other.gameObject();
  if (!body.CompareTag("Player")) return;
  auto* player = body.GetComponent<playercontroller>();
  if (!player) return;
  player->climbladder = inside;
  if (!inside) return;
  const engine::Vec3 up = transform().up();
  // For a vertical ladder based at the origin and a body at (1, 3, 0), the dot product is 3 and
  // the point (0, 3, 0).
  const engine::Vec3 base = transform().position();
  // The point of the ladder's axis level with the body: the pull is sideways only.
  player->ladderposition = base + up * glm::dot(body.transform().position() - base, up);
  player->climbdirection = up;
}

}  // namespace ferrox::combat
