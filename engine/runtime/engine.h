#pragma once
// Engine: owns the scene, the routines, input, screen, application facts and
// the web client, and steps frames. Headless: the caller supplies frame time.
//
// One frame, Step(dt):
//   1. time advances by dt; input computes this frame's downs and ups
//   2. Start for behaviours enabled since the last frame
//   2a. the fixed stepper (physics) runs once per whole fixed step the
//       accumulated frame time holds (at most kMaxFixedSteps; the rest is dropped)
//   3. Update
//   4. routines resume (next frame, then timed waits, then conditions)
//   5. LateUpdate
//   6. web requests are polled; finished ones run their callbacks
//   7. objects and components destroyed during the frame go away
//   8. a requested scene load happens
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/routine/routine_scheduler.h"
#include "engine/runtime/application.h"
#include "engine/runtime/screen.h"
#include "engine/runtime/time.h"
#include "engine/scene/scene.h"
#include "engine/web/web_client.h"

namespace engine {

class AudioMixer;

struct EngineSettings {
  std::string dataPath;  // empty: AppState::DefaultDataPath()
  int screenWidth = 1920;
  int screenHeight = 1080;
  RuntimePlatform platform = RuntimePlatform::Headless;
};

using SceneBuilder = std::function<void(Scene&)>;

/// A system stepped at the engine's fixed rate (the physics world).
class FixedStepper {
 public:
  virtual ~FixedStepper() = default;
  virtual void FixedStep(float dt) = 0;
};

class Engine {
 public:
  explicit Engine(EngineSettings settings = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  /// The most recently constructed live engine; asserts when there is none.
  static Engine& Current();
  static Engine* CurrentOrNull();

  Scene& scene() { return *scene_; }
  RoutineScheduler& routines() { return routines_; }
  InputState& input() { return input_; }
  ScreenState& screen() { return screen_; }
  AppState& app() { return app_; }
  WebClient& web() { return *web_; }
  /// The headless sound output (engine/audio/audio_mixer.h).
  AudioMixer& audio() { return *audio_; }
  const TimeState& time() const { return time_; }
  /// Scales the frame time of later frames (0 pauses game time; negative is refused).
  void SetTimeScale(float scale);

  /// One frame of `dt` seconds (see the order above).
  void Step(float dt);
  /// Headless runners: step at a fixed rate; stop early when Quit() was called.
  /// While web transfers are in flight, each frame waits for network activity
  /// up to one frame length so loopback peers get served without spinning.
  /// Returns the number of frames stepped.
  int RunFrames(int frames, float fps = 60);
  int RunFor(double seconds, float fps = 60);
  /// Steps until pred() is true (checked after each frame) or `maxSeconds` of
  /// frame time have passed; true when pred() held.
  bool RunUntil(const std::function<bool()>& pred, double maxSeconds, float fps = 60);
  bool inFrame() const { return in_frame_; }

  /// Fixed step of the fixed stepper, seconds (default 1/50). Values <= 0 are refused.
  void SetFixedDeltaTime(float seconds);
  float fixedDeltaTime() const { return fixed_dt_; }
  static constexpr int kMaxFixedSteps = 8;
  /// The engine owns the stepper; it outlives the scene's objects.
  void SetFixedStepper(std::unique_ptr<FixedStepper> stepper) { fixed_stepper_ = std::move(stepper); }
  FixedStepper* fixedStepper() const { return fixed_stepper_.get(); }

  /// Scenes by name, built by a builder inside a lifecycle scope.
  void RegisterScene(std::string name, SceneBuilder builder);
  bool HasScene(std::string_view name) const;
  /// Replaces every object not kept by DontDestroyOnLoad with the named scene.
  /// During a frame it happens at the end of the frame, under a
  /// SceneLoadHold when the last hold ends; otherwise at once.
  /// Unknown names are logged and ignored.
  void LoadScene(std::string name);
  /// While one is alive, a scene load waits as it does inside a frame, and
  /// happens when the last one ends: code that hears network callbacks
  /// outside a frame is then not destroyed in the middle of its own call.
  class SceneLoadHold {
   public:
    explicit SceneLoadHold(Engine& engine) : engine_(engine) { ++engine_.load_holds_; }
    ~SceneLoadHold();
    SceneLoadHold(const SceneLoadHold&) = delete;
    SceneLoadHold& operator=(const SceneLoadHold&) = delete;

   private:
    Engine& engine_;
  };
  const std::string& activeSceneName() const { return active_scene_; }

 private:
  void DoLoadScene(const std::string& name);
  void RunFixedSteps(float dt);

  EngineSettings settings_;
  TimeState time_;
  InputState input_;
  ScreenState screen_;
  AppState app_;
  RoutineScheduler routines_;
  std::unique_ptr<WebClient> web_;
  std::unique_ptr<AudioMixer> audio_;
  std::unique_ptr<FixedStepper> fixed_stepper_;  // destroyed after the scene
  float fixed_dt_ = 1.0f / 50;
  double fixed_accum_ = 0;
  std::unique_ptr<Scene> scene_;  // last member: destroyed first
  std::map<std::string, SceneBuilder, std::less<>> scenes_;
  std::string active_scene_;
  std::string pending_load_;
  bool has_pending_load_ = false;
  bool in_frame_ = false;
  int load_holds_ = 0;
  Engine* previous_current_ = nullptr;
};

}  // namespace engine
