/*
 * Translates pointer events into axis and button writes on the engine's InputState. The stick
 * keeps an offset in pixels and writes both of its axes after a change, the look area passes on
 * scaled drag deltas and keeps no state, and the button forwards press and release. Stick and
 * button remember whether they are held, so that disabling them mid-touch lets go of the input
 * they were driving.
 */
#include "engine/input/touch_controls.h"

#include <glm/geometric.hpp>

#include "engine/runtime/engine.h"
#include "engine/ui/rect_transform.h"

namespace engine {

// With radius 100, an offset of (30, 40) gives (0.3, 0.4), length 0.5; a deadZone of 0.6 would
// turn that into zero. Past the dead zone the value is not rescaled, so it starts at the dead
// zone's length, not at 0.
Vec2 TouchStick::value() const {
  if (radius <= 0) return {0, 0};
  Vec2 v = offset_ / radius;
  const float len = glm::length(v);
  if (len > 1) v /= len;
  if (len < deadZone) return {0, 0};
  return v;
}

bool TouchStick::HandlesPointerEvent(PointerEventKind k) const {
  return k == PointerEventKind::Down || k == PointerEventKind::Up || k == PointerEventKind::Drag ||
         k == PointerEventKind::BeginDrag || k == PointerEventKind::EndDrag;
}

void TouchStick::OnPointerEvent(PointerEventKind k, PointerEventData& data) {
  switch (k) {
    case PointerEventKind::Down:
      held_ = true;
      offset_ = {0, 0};
      break;
    case PointerEventKind::Drag:
      // A drag counts only after a Down on this stick, which also set the origin.
      if (!held_) return;
      offset_ += data.delta;
      // Past the rim the knob stays on it, so turning back answers at once.
      if (radius > 0 && glm::length(offset_) > radius) offset_ = glm::normalize(offset_) * radius;
      break;
    case PointerEventKind::Up:
      held_ = false;
      offset_ = {0, 0};
      break;
    default:
      return;
  }
  Write();
}

void TouchStick::OnDisable() {
  // An idle stick writes nothing here, so it does not overwrite axis values set by another source.
  if (!held_ && offset_ == Vec2{0, 0}) return;
  held_ = false;
  offset_ = {0, 0};
  Write();
}

void TouchStick::Write() {
  const Vec2 v = value();
  InputState& in = engine().input();
  in.SetAxis(horizontalAxis, v.x);
  in.SetAxis(verticalAxis, v.y);
}

void TouchLookArea::OnPointerEvent(PointerEventKind k, PointerEventData& data) {
  if (k != PointerEventKind::Drag) return;
  InputState& in = engine().input();
  // With sensitivity 0.1, a drag of 20 pixels adds 2; several drags before one frame add up.
  in.AddAxisDelta(xAxis, data.delta.x * sensitivity);
  in.AddAxisDelta(yAxis, data.delta.y * sensitivity);
}

bool TouchButton::HandlesPointerEvent(PointerEventKind k) const {
  return k == PointerEventKind::Down || k == PointerEventKind::Up;
}

void TouchButton::OnPointerEvent(PointerEventKind k, PointerEventData&) {
  InputState& in = engine().input();
  if (k == PointerEventKind::Down) {
    // Pressed again even when held: the input layer may have been reset meanwhile.
    held_ = true;
    in.PressButton(button);
  } else if (k == PointerEventKind::Up && held_) {
    // Cleared together with the release, so a later OnDisable does not release a second time.
    held_ = false;
    in.ReleaseButton(button);
  }
}

void TouchButton::OnDisable() {
  if (!held_) return;
  held_ = false;
  engine().input().ReleaseButton(button);
}

GameObject& BuildTouchControls(Scene& scene, GameObject* parent) {
  GameObject& root = scene.CreateObject("TouchControls", parent);
  auto& rootRect = root.AddComponent<RectTransform>();
  rootRect.anchorMin = {0, 0};
  rootRect.anchorMax = {1, 1};
  rootRect.sizeDelta = {0, 0};

  GameObject& stick = scene.CreateObject("MoveStick", &root);
  stick.AddComponent<RectTransform>().sizeDelta = {200, 200};
  stick.AddComponent<TouchStick>();
  GameObject& look = scene.CreateObject("LookArea", &root);
  look.AddComponent<RectTransform>().sizeDelta = {800, 600};
  look.AddComponent<TouchLookArea>();
  for (const char* name : kTouchButtonNames) {
    GameObject& b = scene.CreateObject(name, &root);
    b.AddComponent<RectTransform>().sizeDelta = {90, 90};
    // The same string names the object and the button it drives, so renaming an entry in the array
    // changes both.
    b.AddComponent<TouchButton>().button = name;
  }
  return root;
}

}  // namespace engine
