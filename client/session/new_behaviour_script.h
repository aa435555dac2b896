#pragma once
// NewBehaviourScript — a room read-out for debugging: while in a room it
// writes the lobby's room count, the room's name and its players' nicknames
// into the text `debugText`, every frame.

#include <string>

#include "engine/scene/behaviour.h"
#include "engine/ui/text.h"

namespace ferrox::session {

class NewBehaviourScript : public engine::Cloneable<NewBehaviourScript, engine::Behaviour> {
 public:
  engine::ComponentHandle<engine::Text> debugText;

  void Update() override;
  std::string TypeName() const override { return "NewBehaviourScript"; }
};

}  // namespace ferrox::session
