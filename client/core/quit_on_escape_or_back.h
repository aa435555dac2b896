#pragma once
// Quits the application when the back key (Escape) goes down.

#include "engine/scene/behaviour.h"

namespace ferrox {

class QuitOnEscapeOrBack : public engine::Behaviour {
 public:
  void Update() override;
  std::string TypeName() const override { return "QuitOnEscapeOrBack"; }
};

}  // namespace ferrox
