#pragma once
// Small pieces every weapon of the rig uses: the held-control test, clip
// lengths, showing a part, easing the model and the cameras, and the routine
// that hands the rig to a sibling (the melee object, the grenade thrower).
#include <functional>

#include "engine/animation/animation.h"
#include "engine/render/camera.h"
#include "engine/routine/routine.h"
#include "engine/scene/game_object.h"

namespace ferrox::combat {

class rayshooter;

/// What a weapon hands its ray shooter when readied.
struct ShooterSettings {
  float inaccuracy, damage, range, force;
  int projectilecount;
};
/// Finds the ray shooter on `rayfirer` when `firer` is unset and hands it `settings`.
void HandShooter(engine::ComponentHandle<rayshooter>& firer, engine::GameObjectHandle rayfirer,
                 const ShooterSettings& settings);

/// A touch control held: its button, or its axis above 0.1.
bool Held(const char* name);
float Length(const engine::AnimationClipPtr& c);
/// Activates or deactivates `h` when it names an object (and only on a change).
void Show(engine::GameObjectHandle h, bool on);
/// Moves `t`'s local position towards `target` by at most `maxStep`.
void MoveTowards(engine::Transform& t, engine::Vec3 target, float maxStep);
/// Eases the main camera towards `mainFov` and `weaponCamera` towards
/// `weaponFov` (linear, factor 2 × dt).
void EaseFieldsOfView(float mainFov, engine::Camera* weaponCamera, float weaponFov, float dt);
/// Turns `t`'s local rotation towards the Euler angles `wanted` (factor `k`).
void TurnTowards(engine::Transform& t, engine::Vec3 wanted, float k);

/// Wakes `sibling` with `message` and holds the weapon away (hold(true)) for
/// the length of the sibling's default clip, then hold(false) and deactivates
/// it. With `skipWhenActive` a sibling still at work is left alone. The
/// routine must be started by the weapon's own behaviour (it dies with it).
engine::Routine RunSibling(engine::GameObjectHandle sibling, const char* message, bool skipWhenActive,
                           std::function<void(bool)> hold);

}  // namespace ferrox::combat
