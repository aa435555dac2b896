#pragma once
// Lowers the rendering resolution to the 960 x 640 design size on resume.

#include "engine/scene/behaviour.h"

namespace ferrox {

class Resolution : public engine::Behaviour {
 public:
  static constexpr int kDesignWidth = 960;
  static constexpr int kDesignHeight = 640;

  int scaleWidth = 0;
  int scaleHeight = 0;

  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
  };

  /// The design-aspect size for a sw x sh screen, or {0, 0} when the screen
  /// is not wider than that size (nothing is to be stored).
  static Size ChooseDesignSize(int sw, int sh);

  /// Chooses the pair once, then on each call applies it full-screen with
  /// the lowest bit of the width flipped (so every call differs by a pixel).
  void setDesignContentScale();

  void OnApplicationPause(bool paused) override;
  std::string TypeName() const override { return "Resolution"; }
};

}  // namespace ferrox
