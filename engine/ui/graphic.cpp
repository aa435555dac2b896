#include "engine/ui/graphic.h"

#include <algorithm>

#include "engine/runtime/engine.h"

namespace engine {

void Graphic::SetAlpha(float a) {
  alpha_ = std::clamp(a, 0.0f, 1.0f);
  fade_left_ = 0;
}

void Graphic::CrossFadeAlpha(float target, float duration, bool) {
  target = std::clamp(target, 0.0f, 1.0f);
  if (duration <= 0) {
    SetAlpha(target);
    return;
  }
  fade_from_ = alpha_;
  fade_to_ = target;
  fade_duration_ = fade_left_ = duration;
}

void Graphic::Update() {
  if (fade_left_ <= 0) return;
  fade_left_ -= engine().time().deltaTime;
  if (fade_left_ <= 0) {
    fade_left_ = 0;
    alpha_ = fade_to_;
    return;
  }
  const float t = 1 - fade_left_ / fade_duration_;
  alpha_ = fade_from_ + (fade_to_ - fade_from_) * t;
}

}  // namespace engine
