#pragma once
// AutoHeightInjustCompnent: keeps a list container as high as its entries.
// Every frame its height becomes the sum, over its direct children in order,
// of each child's image height plus 5; its width stays. A child without an
// image leaves the height as it was that frame (logged once).
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace ferrox::presentation {

class AutoHeightInjustCompnent : public engine::Cloneable<AutoHeightInjustCompnent, engine::Behaviour> {
 public:
  static constexpr float kSpacing = 5;
  void Update() override;

 private:
  bool warned_ = false;
};

}  // namespace ferrox::presentation
