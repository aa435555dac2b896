#pragma once
// AnimationClip: a named motion of a given length. Headless, a clip is its
// timing: players (Animation, Animator) run the clock, nothing is posed.
// Clips are shared, immutable assets.
#include <memory>
#include <string>

namespace engine {

enum class WrapMode { Once, Loop };

struct AnimationClip {
  std::string name;
  float length = 1;  // seconds at speed 1
  WrapMode wrapMode = WrapMode::Once;

  static std::shared_ptr<const AnimationClip> Make(std::string name, float length, WrapMode wrap = WrapMode::Once) {
    return std::make_shared<const AnimationClip>(AnimationClip{std::move(name), length, wrap});
  }
};

using AnimationClipPtr = std::shared_ptr<const AnimationClip>;

}  // namespace engine
