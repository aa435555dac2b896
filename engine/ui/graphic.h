#pragma once
// Graphic: base of visible UI elements (Text, Image, RawImage): a colour and a
// renderer alpha that CrossFadeAlpha tweens over frame time.
#include "engine/core/math.h"
#include "engine/scene/behaviour.h"

namespace engine {

class Graphic : public Behaviour {
 public:
  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  bool raycastTarget = true;

  /// The renderer's alpha multiplier (1 unless faded).
  float alpha() const { return alpha_; }
  void SetAlpha(float a);
  /// What is seen: colour alpha times the renderer alpha.
  float visibleAlpha() const { return color_.a * alpha_; }
  /// Tweens the renderer alpha to `target` over `duration` seconds of frame time,
  /// or of real time when `ignoreTimeScale` (0: at once). A new fade replaces a
  /// running one.
  void CrossFadeAlpha(float target, float duration, bool ignoreTimeScale = false);
  bool fading() const { return fade_left_ > 0; }

  void Update() override;

 private:
  Color color_ = Color::White();
  float alpha_ = 1;
  float fade_from_ = 1, fade_to_ = 1, fade_duration_ = 0, fade_left_ = 0;
  bool fade_unscaled_ = false;
};

}  // namespace engine
