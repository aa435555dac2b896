#pragma once
// On-screen touch controls: UI objects that turn pointer events (a finger, or a
// bot through engine/ui/pointer.h) into the input layer's named axes and
// buttons, which behaviours read through Input as usual.
//  - TouchStick: the offset of the finger from where it went down, over
//    `radius` and clamped to the unit circle, written to two axes at once;
//    lifting the finger (or disabling the stick) recentres them.
//  - TouchLookArea: drag motion times `sensitivity` added to two motion axes
//    (InputState::AddAxisDelta): a frame reads the motion since the last one.
//  - TouchButton: held from finger down to finger up; a tap between two
//    frames still reads as pressed (and held, and axis 1) for one frame.
#include <array>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Scene;

class TouchStick : public Cloneable<TouchStick, Behaviour>, public PointerEventTarget {
 public:
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  float radius = 100;  // drag distance of a full deflection, pixels
  float deadZone = 0;  // deflections shorter than this fraction read 0

  /// Deflection in the unit circle (what the axes read).
  Vec2 value() const;
  bool held() const { return held_; }

  bool HandlesPointerEvent(PointerEventKind k) const override;
  void OnPointerEvent(PointerEventKind k, PointerEventData& data) override;
  void OnDisable() override;

 private:
  void Write();
  Vec2 offset_{0, 0};
  bool held_ = false;
};

class TouchLookArea : public Cloneable<TouchLookArea, Behaviour>, public PointerEventTarget {
 public:
  std::string xAxis = "Mouse X";
  std::string yAxis = "Mouse Y";
  float sensitivity = 0.1f;  // axis units per pixel of drag

  bool HandlesPointerEvent(PointerEventKind k) const override { return k == PointerEventKind::Drag; }
  void OnPointerEvent(PointerEventKind k, PointerEventData& data) override;
};

class TouchButton : public Cloneable<TouchButton, Behaviour>, public PointerEventTarget {
 public:
  std::string button = "Fire1";
  bool held() const { return held_; }

  bool HandlesPointerEvent(PointerEventKind k) const override;
  void OnPointerEvent(PointerEventKind k, PointerEventData& data) override;
  void OnDisable() override;

 private:
  bool held_ = false;
};

/// The buttons of the shooter's controls, in screen order.
inline constexpr std::array<const char*, 8> kTouchButtonNames = {"Fire1", "Fire2",  "Aim",   "Reload",
                                                                 "Jump",  "Crouch", "Melee", "ThrowGrenade"};

/// Builds the standard layout under `parent` (or at the root): "TouchControls"
/// with children "MoveStick", "LookArea" and one object per button, named after
/// the button ("TouchControls/Fire1"). Returns the "TouchControls" object.
GameObject& BuildTouchControls(Scene& scene, GameObject* parent = nullptr);

}  // namespace engine
