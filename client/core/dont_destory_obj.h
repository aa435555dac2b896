#pragma once
// Keeps its scene object (with its whole tree) alive across scene loads.

#include "engine/scene/behaviour.h"

namespace ferrox {

class DontDestoryObj : public engine::Behaviour {
 public:
  void Awake() override;
  std::string TypeName() const override { return "DontDestoryObj"; }
};

}  // namespace ferrox
