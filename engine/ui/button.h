#pragma once
// Button: runs onClick when clicked while interactable.
#include "engine/scene/component.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Button : public Cloneable<Button, Selectable> {
 public:
  UIEvent<> onClick;

 protected:
  void OnClick(PointerEventData&) override { onClick.Invoke(); }
};

}  // namespace engine
