/*
 * Keeps the renderer alpha and moves it linearly over time: CrossFadeAlpha records a fade and
 * Update advances it each time it runs.
 */
#include "engine/ui/graphic.h"

#include <algorithm>

#include "engine/runtime/engine.h"

namespace engine {

void Graphic::SetAlpha(float a) {
  alpha_ = std::clamp(a, 0.0f, 1.0f);
  // Cancels a running fade, which would otherwise overwrite this value at the next Update.
  fade_left_ = 0;
}

void Graphic::CrossFadeAlpha(float target, float duration, bool ignoreTimeScale) {
  target = std::clamp(target, 0.0f, 1.0f);
  if (duration <= 0) {
    SetAlpha(target);
    return;
  }
  fade_from_ = alpha_;
  fade_to_ = target;
  fade_duration_ = fade_left_ = duration;
  fade_unscaled_ = ignoreTimeScale;
}

void Graphic::Update() {
  if (fade_left_ <= 0) return;
  const TimeState& t = engine().time();
  fade_left_ -= fade_unscaled_ ? t.unscaledDeltaTime : t.deltaTime;
  if (fade_left_ <= 0) {
    fade_left_ = 0;
    alpha_ = fade_to_;
    return;
  }
  // Fading 1 to 0 over 2 seconds, 0.5 seconds in: 1 - 1.5 / 2 = 0.25 done, so alpha is 0.75.
  const float done = 1 - fade_left_ / fade_duration_;
  alpha_ = fade_from_ + (fade_to_ - fade_from_) * done;
}

}  // namespace engine
