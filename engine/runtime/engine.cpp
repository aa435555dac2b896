/*
 * Drives the frame loop: Step moves the clocks forward, then passes control to the scene, the
 * routine scheduler and the web client in a fixed order. g_current names the engine that the
 * static Time and Screen calls forward to; Step, DoLoadScene and the destructor point it at their
 * own engine while they work. Scene loads requested during a frame or under a hold wait in
 * pending_load_ until neither is in the way. RunFrames, RunFor and RunUntil are loops around Step
 * that end early on a quit request.
 */
#include "engine/runtime/engine.h"

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/audio/audio_mixer.h"
#include "engine/core/log.h"

namespace engine {

namespace {
Engine* g_current = nullptr;
}

Engine::Engine(EngineSettings settings)
    : settings_(std::move(settings)),
      screen_(settings_.screenWidth, settings_.screenHeight),
      app_(*this, settings_.dataPath, settings_.platform),
      web_(std::make_unique<WebClient>()),
      audio_(std::make_unique<AudioMixer>()),
      scene_(std::make_unique<Scene>(*this)) {
  routines_.SetWebClient(web_.get());
  // Remembered so that destroying a nested engine hands the current role back to the one before
  // it.
  previous_current_ = g_current;
  g_current = this;
}

Engine::~Engine() {
  // Behaviours may use Engine::Current() in OnDisable/OnDestroy.
  Engine* saved = g_current;
  g_current = this;
  // The scene goes while routines_ still works, because behaviour destructors stop their
  // coroutines through it.
  scene_.reset();
  routines_.StopAll();
  web_.reset();
  routines_.SetWebClient(nullptr);
  g_current = saved == this ? previous_current_ : saved;
}

Engine& Engine::Current() {
  if (!g_current) {
    std::fputs("engine::Engine::Current(): no engine exists; construct an engine::Engine first\n", stderr);
    std::abort();
  }
  return *g_current;
}

Engine* Engine::CurrentOrNull() { return g_current; }

void Engine::Step(float dt) {
  if (in_frame_) {
    LogError("Engine::Step called from inside a frame; ignored");
    return;
  }
  // The negated test also catches NaN, which fails every comparison. The frame still runs, with
  // zero length.
  if (!(dt >= 0) || !std::isfinite(dt)) dt = 0;
  Engine* saved = g_current;
  g_current = this;
  in_frame_ = true;

  time_.unscaledDeltaTime = dt;
  time_.unscaledTime += dt;
  // With timeScale 0.5 and dt 0.02, game time gains 0.01 s and unscaled time 0.02 s.
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;
  time_.timeSinceLevelLoad += time_.deltaTime;
  ++time_.frameCount;
  routines_.SetNow(time_.time);
  input_.BeginFrame();

  scene_->RunStart();
  RunFixedSteps(dt);
  scene_->RunUpdate();
  routines_.RunFrame(time_.time);
  scene_->RunLateUpdate();
  web_->Poll();
  scene_->ProcessDestroyQueue(time_.time);

  in_frame_ = false;
  // A load still held here stays pending, and the last SceneLoadHold runs it. The request is
  // cleared before loading so it cannot run twice.
  if (has_pending_load_ && load_holds_ == 0) {
    has_pending_load_ = false;
    DoLoadScene(std::exchange(pending_load_, {}));
  }
  g_current = saved;
}

void Engine::SetFixedDeltaTime(float seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    LogError("SetFixedDeltaTime: the fixed step must be a positive number of seconds; kept " +
             std::to_string(fixed_dt_));
    return;
  }
  fixed_dt_ = seconds;
}

// Carries the remainder between frames: with a 0.02 s step, a 0.05 s frame runs two steps and
// leaves about 0.01 s. Without a stepper nothing accumulates, so one installed later starts with
// no backlog.
void Engine::RunFixedSteps(float dt) {
  if (!fixed_stepper_) return;
  fixed_accum_ += dt;
  int steps = 0;
  // A small tolerance so that frames of exactly the fixed step are not lost to rounding.
  while (fixed_accum_ + 1e-7 >= fixed_dt_ && steps < kMaxFixedSteps) {
    fixed_accum_ -= fixed_dt_;
    ++steps;
    fixed_stepper_->FixedStep(fixed_dt_);
  }
  // A 1 s frame at a 0.02 s step runs 8 steps and discards the other 0.84 s; a leftover shorter
  // than one step is kept.
  if (steps == kMaxFixedSteps && fixed_accum_ >= fixed_dt_) fixed_accum_ = 0;  // a long stall: drop the backlog
  // The tolerance above can let a step run slightly early and leave a tiny negative remainder.
  if (fixed_accum_ < 0) fixed_accum_ = 0;
}

int Engine::RunFrames(int frames, float fps) {
  const float dt = fps > 0 ? 1.0f / fps : 0.0f;
  int n = 0;
  for (; n < frames && !app_.quitRequested(); ++n) {
    // The wait is in whole milliseconds: 60 fps gives 16.67, rounded to 17.
    if (web_->inFlight() > 0) web_->WaitForActivity(static_cast<int>(std::lround(dt * 1000)));
    Step(dt);
  }
  return n;
}

int Engine::RunFor(double seconds, float fps) {
  // A partial frame counts as a full one: 0.51 s at 60 fps is 30.6, so 31 frames. The small
  // subtraction keeps rounding noise above a whole number from adding a frame.
  return RunFrames(static_cast<int>(std::ceil(seconds * fps - 1e-9)), fps);
}

bool Engine::RunUntil(const std::function<bool()>& pred, double maxSeconds, float fps) {
  const int frames = static_cast<int>(std::ceil(maxSeconds * fps - 1e-9));
  for (int i = 0; i < frames && !app_.quitRequested(); ++i) {
    if (pred()) return true;
    RunFrames(1, fps);
  }
  // Covers the state after the last frame, a zero time limit and a quit, so pred is asked at least
  // once.
  return pred();
}

void Engine::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool Engine::HasScene(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }

// Only one request is kept: a second call in the same frame replaces the first.
void Engine::LoadScene(std::string name) {
  if (!HasScene(name)) {
    LogError("LoadScene: no scene named \"" + name + "\" is registered; register it with RegisterScene first");
    return;
  }
  if (in_frame_ || load_holds_ > 0) {
    pending_load_ = std::move(name);
    has_pending_load_ = true;
    return;
  }
  DoLoadScene(name);
}

Engine::SceneLoadHold::~SceneLoadHold() {
  // The count drops before the other tests, so it falls even when no load follows. Inside a frame
  // the load is left to Step.
  if (--engine_.load_holds_ > 0 || engine_.in_frame_ || !engine_.has_pending_load_) return;
  engine_.has_pending_load_ = false;
  engine_.DoLoadScene(std::exchange(engine_.pending_load_, {}));
}

void Engine::DoLoadScene(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return;
  Engine* saved = g_current;
  g_current = this;
  scene_->UnloadForSceneChange();
  time_.timeSinceLevelLoad = 0;
  active_scene_ = name;
  {
    // The block ends this scope before g_current is restored, so work done as it closes still
    // finds this engine.
    Scene::LifecycleScope scope(*scene_);
    SceneBuilder builder = it->second;  // the builder may register scenes
    // A failed build is not rolled back: the old scene is already unloaded and active_scene_ keeps
    // the new name.
    try {
      builder(*scene_);
    } catch (const std::exception& e) { LogError("Exception while building scene \"" + name + "\": " + e.what()); }
  }
  g_current = saved;
}

// Static facades.
float Time::deltaTime() { return Engine::Current().time().deltaTime; }
// Narrowing costs precision in long runs: near 100000 s, neighbouring floats are about 0.008 s
// apart.
float Time::time() { return static_cast<float>(Engine::Current().time().time); }
double Time::timeAsDouble() { return Engine::Current().time().time; }
float Time::timeSinceLevelLoad() { return static_cast<float>(Engine::Current().time().timeSinceLevelLoad); }
std::int64_t Time::frameCount() { return Engine::Current().time().frameCount; }
float Time::unscaledDeltaTime() { return Engine::Current().time().unscaledDeltaTime; }
float Time::unscaledTime() { return static_cast<float>(Engine::Current().time().unscaledTime); }
float Time::timeScale() { return Engine::Current().time().timeScale; }
void Time::SetTimeScale(float scale) { Engine::Current().SetTimeScale(scale); }

void Engine::SetTimeScale(float scale) {
  if (!(scale >= 0) || !std::isfinite(scale)) {
    LogWarning("SetTimeScale: the scale must be a finite number >= 0; kept " + std::to_string(time_.timeScale));
    return;
  }
  // The running frame keeps its deltaTime; the next Step is the first to use the new scale.
  time_.timeScale = scale;
}

void ScreenState::SetResolution(int width, int height, bool fullScreen) {
  current_ = {width, height, fullScreen};
  history_.push_back(current_);
}
int Screen::width() { return Engine::Current().screen().width(); }
int Screen::height() { return Engine::Current().screen().height(); }
bool Screen::fullScreen() { return Engine::Current().screen().fullScreen(); }
Resolution Screen::currentResolution() { return Engine::Current().screen().currentResolution(); }
void Screen::SetResolution(int w, int h, bool f) { Engine::Current().screen().SetResolution(w, h, f); }

}  // namespace engine
