/*
 * Keeps clip positions up to date on demand instead of once per frame. Queries, and the calls that
 * add or start clips, go through Sync, which moves playing states forward by the game time passed
 * since synced_at_. Enabling and disabling switch that clock on and off, so a position is current
 * only after a Sync.
 */
#include "engine/animation/animation.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"

namespace engine {

double Animation::Now() const { return attached() ? engine().time().time : 0; }

void Animation::Sync() const {
  const double now = Now();
  const double elapsed = running_ ? now - synced_at_ : 0;
  // Moved even while the clock is stopped, so that disabled time is never added later.
  synced_at_ = now;
  if (elapsed <= 0) return;
  for (AnimationState& s : states_) {
    if (!s.playing) continue;
    s.time += elapsed * s.speed;
    // A Once clip of length 2 at time 1.5 that gains 1 second reaches 2.5, so it stops and rewinds
    // to 0. A Loop clip's time is not wrapped and grows past its length.
    if (s.clip->wrapMode == WrapMode::Once && (s.time >= s.clip->length || s.time < 0)) {
      s.playing = false;
      s.time = 0;
    }
  }
}

AnimationState* Animation::Find(std::string_view name) const {
  for (AnimationState& s : states_)
    if (s.clip->name == name) return &s;
  return nullptr;
}

void Animation::AddClip(AnimationClipPtr c) {
  if (!c) return;
  // Time already passed must be judged by the old clip's length before a clip of the same name
  // replaces it. The replaced state keeps its speed, time and playing flag.
  Sync();
  if (AnimationState* s = Find(c->name)) {
    s->clip = std::move(c);
    return;
  }
  states_.push_back(AnimationState{std::move(c)});
}

void Animation::SetDefaultClip(AnimationClipPtr c) {
  AddClip(c);
  clip = std::move(c);
}

bool Animation::Play() {
  if (!clip) {
    LogWarning("Animation on \"" + (attached() ? gameObject().name() : std::string()) +
               "\": no default clip to play; set one or play a clip by name");
    return false;
  }
  return Play(clip);
}

bool Animation::Play(const AnimationClipPtr& c) {
  if (!c) return false;
  // If a clip of that name is already listed, the listed one plays, not `c`.
  if (!Find(c->name)) AddClip(c);
  return Play(c->name);
}

bool Animation::Play(std::string_view name) {
  // Brings synced_at_ to now, so the new playback is not charged with time from before this call.
  Sync();
  AnimationState* target = Find(name);
  if (!target) {
    LogWarning("Animation on \"" + (attached() ? gameObject().name() : std::string()) + "\": no clip named \"" +
               std::string(name) + "\"; add it first");
    return false;
  }
  // The target is rewound too, so playing a running clip restarts it; speeds are kept.
  for (AnimationState& s : states_) {
    s.playing = false;
    s.time = 0;
  }
  target->playing = true;
  return true;
}

void Animation::Stop() {
  for (AnimationState& s : states_) {
    s.playing = false;
    s.time = 0;
  }
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = Find(name)) {
    s->playing = false;
    s->time = 0;
  }
}

bool Animation::isPlaying() const {
  Sync();
  for (const AnimationState& s : states_)
    if (s.playing) return true;
  return false;
}

bool Animation::IsPlaying(std::string_view name) const {
  Sync();
  const AnimationState* s = Find(name);
  return s && s->playing;
}

AnimationState* Animation::state(std::string_view name) {
  Sync();
  return Find(name);
}

AnimationState& Animation::operator[](std::string_view name) {
  if (AnimationState* s = state(name)) return *s;
  // Misuse: hand out a detached state so the caller's write goes nowhere.
  LogWarning("Animation: no clip named \"" + std::string(name) + "\"");
  static thread_local AnimationState none{AnimationClip::Make("", 0)};
  // Reset on each miss, so values written through an earlier miss do not show up here.
  none = AnimationState{none.clip};
  return none;
}

void Animation::OnEnable() {
  synced_at_ = Now();
  running_ = true;
  if (clip && !Find(clip->name)) AddClip(clip);
  if (playAutomatically && clip) Play(clip);
}

void Animation::OnDisable() {
  // Must come before the flag is cleared, or the time since the last Sync would be lost.
  Sync();
  running_ = false;
}

}  // namespace engine
