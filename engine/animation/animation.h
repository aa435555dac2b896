#pragma once
// Animation: the legacy clip player. It holds named clips and plays one at a
// time (Play stops the others); a Once clip stops by itself after
// length / speed seconds of frame time, a Loop clip plays until stopped.
// The clock is the engine's game time, read when asked, so "is playing" is
// exact whatever the update order: a clip of length L played at time t is
// playing until t + L / speed. Time stands still while the component is
// disabled or its object inactive.
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

/// One clip's playback in an Animation. Take it afresh from the component
/// (operator[], state()) each frame: the component brings it up to date then.
struct AnimationState {
  AnimationClipPtr clip;
  float speed = 1;
  double time = 0;  // seconds into the clip (clip time: scaled by speed)
  bool playing = false;

  const std::string& name() const { return clip->name; }
  float length() const { return clip->length; }
  double normalizedTime() const { return clip->length > 0 ? time / clip->length : 0; }
};

class Animation : public Cloneable<Animation, Behaviour> {
 public:
  /// The default clip (Play() without a name); also in the clip list.
  AnimationClipPtr clip;
  bool playAutomatically = true;  // play the default clip when enabled

  /// Adds a clip (a clip of the same name is replaced).
  void AddClip(AnimationClipPtr c);
  /// The default clip, made part of the clip list.
  void SetDefaultClip(AnimationClipPtr c);
  int GetClipCount() const { return static_cast<int>(states_.size()); }

  /// Plays the default clip from its start; false when there is none.
  bool Play();
  /// Plays the named clip from its start, stopping the others; false (with a warning) when unknown.
  bool Play(std::string_view name);
  /// Plays `c`, adding it first when no clip of that name is here.
  bool Play(const AnimationClipPtr& c);
  /// Headless there is no blending: the same as Play.
  bool CrossFade(std::string_view name, float /*fadeLength*/ = 0.3f) { return Play(name); }
  void Stop();
  void Stop(std::string_view name);

  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;

  /// The clip's state (null when unknown); valid until clips are added.
  AnimationState* state(std::string_view name);
  AnimationState& operator[](std::string_view name);

  void OnEnable() override;
  void OnDisable() override;

 private:
  AnimationState* Find(std::string_view name) const;
  void Sync() const;
  double Now() const;

  mutable std::vector<AnimationState> states_;
  mutable double synced_at_ = 0;
  bool running_ = false;  // the clock runs (enabled and active)
};

}  // namespace engine
