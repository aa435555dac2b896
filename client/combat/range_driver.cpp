/*
 * Plays a timed script of touch input against the player and logs the outcome. Update runs the
 * steps that have come due, Run turns each into pointer events or a message, and Report samples
 * the player's state into one line. Events go to the same controls a finger would use, so the
 * whole input path is exercised. Say is the single outlet and keeps a copy of each line for
 * lines().
 */
#include "client/combat/range_driver.h"

#include "client/combat/weaponinventory.h"

#include <cstdio>

#include "client/combat/playercontroller.h"
#include "engine/input/touch_controls.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/ui/pointer.h"

namespace ferrox::combat {

void RangeDriver::Update() {
  // Steps must be sorted by `at`: the loop stops at the first one not yet due, so a late entry
  // holds back those behind it. Several due steps run in order within one frame.
  const float now = engine::Time::timeSinceLevelLoad();
  while (next_ < steps.size() && steps[next_].at <= now) Run(steps[next_++]);
  if (reportEvery > 0 && now >= next_report_) {
    // Counted from now rather than from the missed time, so a long frame yields one status line
    // instead of a burst. The first line comes at once, since next_report_ starts at 0.
    next_report_ = now + reportEvery;
    Report("");
  }
}

void RangeDriver::Run(const Step& s) {
  engine::GameObject* root = controls.Get();
  auto child = [&](const char* name) { return root ? root->Find(name) : nullptr; };
  if (s.action == "stick") {
    engine::GameObject* stick = child("MoveStick");
    auto* ts = stick ? stick->GetComponent<engine::TouchStick>() : nullptr;
    if (!ts) return Say("no stick under the touch controls");
    // Deflection becomes an offset in the stick's own units. DragStart takes that offset, while
    // DragMove takes the change since the last one: with radius 50, going from [0, 1] to [1, 0]
    // moves by (50, -50).
    const engine::Vec2 target = s.value * ts->radius;
    if (s.value == engine::Vec2(0, 0))
      engine::Pointer::DragEnd(*stick);
    else if (!ts->held())
      engine::Pointer::DragStart(*stick, target);
    else
      engine::Pointer::DragMove(*stick, target - stick_);
    stick_ = s.value == engine::Vec2(0, 0) ? engine::Vec2(0, 0) : target;
  } else if (s.action == "press" || s.action == "release" || s.action == "tap") {
    engine::GameObject* b = child(s.button.c_str());
    // Leaving here skips the report below, so the log shows the missing button instead of a step
    // that did nothing.
    if (!b) return Say("no button \"" + s.button + "\" under the touch controls");
    if (s.action == "press") engine::Pointer::Press(*b);
    if (s.action == "release") engine::Pointer::Release(*b);
    if (s.action == "tap") engine::Pointer::Click(*b);
  } else if (s.action == "look") {
    if (engine::GameObject* look = child("LookArea")) engine::Pointer::Drag(*look, s.value);
  } else if (s.action == "damage") {
    if (engine::GameObject* p = player.Get())
      p->SendMessage("Damage", s.value.x, engine::SendMessageOptions::DontRequireReceiver);
  }
  char what[96];
  if (s.action == "stick" || s.action == "look")
    std::snprintf(what, sizeof what, "%s %.2f %.2f", s.action.c_str(), s.value.x, s.value.y);
  else if (s.action == "damage")
    std::snprintf(what, sizeof what, "damage %.0f", s.value.x);
  else
    std::snprintf(what, sizeof what, "%s %s", s.action.c_str(), s.button.c_str());
  Report(what);
}

void RangeDriver::Report(const char* what) {
  const float now = engine::Time::timeSinceLevelLoad();
  engine::GameObject* p = player.Get();
  auto* body = p ? p->GetComponent<playercontroller>() : nullptr;
  char line[256];
  // Expected after death: the player object is destroyed and its handle then yields null.
  if (!body) {
    std::snprintf(line, sizeof line, "%6.2f  %-18s player gone", now, what);
    return Say(line);
  }
  const engine::Vec3 at = p->transform().position();
  const bool onGround = body->controller && body->controller->isGrounded();
  // The first match wins, so crouching hides sprinting, and a player touching the ground on a
  // ladder is not shown as climbing.
  const char* mode = body->climbladder && !onGround            ? "climbing"
                     : !onGround                               ? "airborne"
                     : body->crouching                         ? "crouching"
                     : body->running                           ? "sprinting"
                     : glm::length(body->localvelocity) > 0.4f ? "walking"
                                                               : "standing";
  const std::string label = body->healthtext ? body->healthtext->text() : "";
  // The weapon in hand and its ammunition label ("magazine / reserve").
  std::string weapon = "-", ammo;
  int grenades = 0;
  if (auto* inv = p->GetComponent<weaponinventory>()) {
    if (auto* w = inv->currentweapon.Get()) weapon = w->name();
    ammo = inv->AmmoLabel();
    grenades = inv->grenade;
  }
  std::snprintf(line, sizeof line,
                "%6.2f  %-18s pos (%6.2f, %5.2f, %6.2f)  %-9s  hp %7.1f  label %-4s %-7s %-9s grenades %d", now, what,
                at.x, at.y, at.z, mode, body->hitpoints, label.c_str(), weapon.c_str(), ammo.c_str(), grenades);
  Say(line);
}

void RangeDriver::Say(std::string line) {
  if (print) {
    std::printf("%s\n", line.c_str());
    // Flushed per line so the output is already visible if the run stops abruptly.
    std::fflush(stdout);
  }
  lines_.push_back(std::move(line));
}

}  // namespace ferrox::combat
