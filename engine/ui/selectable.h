#pragma once
// Selectable: base of interactive UI controls (Button, InputField).
#include "engine/scene/behaviour.h"
#include "engine/ui/pointer_event.h"

namespace engine {

class Selectable : public Behaviour, public PointerEventTarget {
 public:
  bool interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  /// Interactable, enabled and on an active object.
  bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }
  bool pressed() const { return pressed_; }
  bool hovered() const { return hovered_; }

  bool HandlesPointerEvent(PointerEventKind k) const override;
  void OnPointerEvent(PointerEventKind k, PointerEventData& data) override;

 protected:
  virtual void OnClick(PointerEventData&) {}
  virtual void OnSelected(PointerEventData&) {}

 private:
  bool interactable_ = true;
  bool pressed_ = false;
  bool hovered_ = false;
};

}  // namespace engine
