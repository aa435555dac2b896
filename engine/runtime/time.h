#pragma once
// Frame time. Time is an input: the engine advances it by the dt given to
// Engine::Step; nothing here reads the wall clock.
#include <cstdint>

namespace engine {

struct TimeState {
  float deltaTime = 0;            // duration of the current frame, seconds
  double time = 0;                // seconds since the engine started, at this frame
  double timeSinceLevelLoad = 0;  // seconds since the last scene load, at this frame
  std::int64_t frameCount = 0;    // frames stepped so far, this one included
  // The dt given to Step is real time; deltaTime and the clocks above are it
  // times timeScale (0 pauses the game), the unscaled ones are not.
  float timeScale = 1;
  float unscaledDeltaTime = 0;
  double unscaledTime = 0;
};

/// Static access for behaviours: forwards to the current Engine.
struct Time {
  static float deltaTime();
  static float time();
  static double timeAsDouble();
  static float timeSinceLevelLoad();
  static std::int64_t frameCount();
  static float unscaledDeltaTime();
  static float unscaledTime();
  static float timeScale();
  static void SetTimeScale(float scale);
};

}  // namespace engine
