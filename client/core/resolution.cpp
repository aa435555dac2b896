/*
 * On resume, chooses a reduced size once, keeps it in the scale fields and applies it full-screen;
 * later calls reuse the stored pair.
 */
#include "client/core/resolution.h"

#include <cmath>

#include "engine/runtime/engine.h"

namespace ferrox {

Resolution::Size Resolution::ChooseDesignSize(int sw, int sh) {
  if (sw <= 0 || sh <= 0) return {};  // no screen to scale for
  // Single precision on purpose: 1024 x 768 gives 960 / 1.3333334f == 720.
  const float aspect = static_cast<float>(sw) / static_cast<float>(sh);
  constexpr float kDesignAspect = 1.5f;
  int width = kDesignWidth;
  int height = kDesignHeight;
  if (aspect > kDesignAspect) {
    // A wide screen keeps the height of 640: 1920 x 1080 has aspect 1.7777778, which gives 1137 x
    // 640.
    width = static_cast<int>(std::floor(aspect * static_cast<float>(kDesignHeight)));
  } else if (aspect < kDesignAspect) {
    height = static_cast<int>(std::floor(static_cast<float>(kDesignWidth) / aspect));
  }
  // Only a reduction counts: 1137 / 1920 is below 1, while a 960 x 640 screen gives exactly 1 and
  // stores nothing.
  if (static_cast<float>(width) / static_cast<float>(sw) < 1.0f) return {width, height};
  return {};
}

void Resolution::setDesignContentScale() {
  if (scaleWidth == 0) {
    if (scaleHeight != 0) return;
    const engine::ScreenState& screen = engine().screen();
    const Size chosen = ChooseDesignSize(screen.width(), screen.height());
    scaleWidth = chosen.width;
    scaleHeight = chosen.height;
  }
  if (scaleWidth >= 1 && scaleHeight >= 1) {
    // A stored 1137 alternates between 1136 and 1137.
    scaleWidth ^= 1;
    engine().screen().SetResolution(scaleWidth, scaleHeight, true);
  }
}

void Resolution::OnApplicationPause(bool paused) {
  if (!paused) setDesignContentScale();
}

}  // namespace ferrox
