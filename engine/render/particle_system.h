#pragma once
// ParticleSystem: headless particles are their lifetimes. Emit(n) adds n at
// once; while playing, `rateOverTime` more per second (for `duration`
// seconds unless looping). A particle lives `startLifetime` seconds of game
// time; at most `maxParticles` live at once. Counts are exact whatever the
// update order (read from game time when asked).
#include <cstdint>
#include <deque>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class ParticleSystem : public Cloneable<ParticleSystem, Behaviour> {
 public:
  float startLifetime = 5;
  int maxParticles = 1000;
  float rateOverTime = 10;
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;

  void Emit(int count);
  void Play();
  /// Stops emitting; live particles run out.
  void Stop();
  void Clear();
  bool isPlaying() const { return playing_; }
  /// Live particles now.
  int particleCount() const;
  /// Particles emitted since creation (Emit and the rate together).
  std::int64_t totalEmitted() const { return total_; }

  void OnEnable() override;
  void Update() override;

 private:
  double Now() const;
  mutable std::deque<double> deaths_;  // game time each live particle dies, ascending
  std::int64_t total_ = 0;
  bool playing_ = false;
  double played_at_ = 0;
  float carry_ = 0;  // fraction of a particle owed to the rate
};

}  // namespace engine
