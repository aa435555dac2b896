/*
 * Boots the game in its own engine, runs it for a given time and reports what happened. RunPlay
 * loads the boot scene, then sets up a queue probe and a heartbeat before the first step; both
 * write into the local report by reference while the frames run. Once the loop ends it adds the
 * timings, the last screen size and the log path. FormatPlayReport turns such a report into text
 * and changes nothing.
 */
#include "game/play.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/file_log.h"
#include "client/core/game_app.h"
#include "client/core/path_util.h"
#include "client/core/time_manager.h"
#include "game/boot_scene.h"

namespace ferrox::game {
namespace {

// Shared by the handler's registration, the worker's post and the removal, which must all name the
// same event.
constexpr const char* kProbeKey = "Ferrox_BootProbe";

}  // namespace

PlayReport RunPlay(const PlayOptions& options) {
  PlayReport report;
  engine::EngineSettings settings;
  settings.dataPath = options.dataDir;
  engine::Engine eng(settings);
  report.dataPath = eng.app().persistentDataPath();
  report.screenWidth = eng.screen().width();
  report.screenHeight = eng.screen().height();

  DebugTool::Log("ferrox play: boot");
  // Registration comes first because LoadScene finds the scene by name.
  RegisterBootScene(eng);
  eng.LoadScene(std::string(kBootSceneName));
  report.scene = eng.activeSceneName();
  if (engine::GameObject* app = eng.scene().Find(kAppObjectName)) {
    for (const auto& c : app->components())
      if (c->AsBehaviour() != nullptr) report.behaviours.push_back(c->TypeName());
  }

  // The main-thread queue: one entry posted from a worker thread.
  int probeOwner = 0;
  // The address of probeOwner serves as the handler's identity; its value is never used.
  EventDispatch::instance().AddEvent(kProbeKey, EventHandler(&probeOwner, 0, [&](const engine::ParamArr&) {
    report.queueFrame = eng.time().frameCount;
    DebugTool::Log(std::string("published ") + kProbeKey + " on frame " + std::to_string(report.queueFrame));
  }));
  // Joined before the frame loop, so the post has been made by the time the first step runs.
  std::thread worker([] { GameApp::Post(kProbeKey); });
  worker.join();

  if (TimeManager* tm = TimeManager::instance()) {
    tm->AddTimeListener("Ferrox.Heartbeat", [&](const engine::ParamArr&) {
      ++report.heartbeats;
      DebugTool::Log("heartbeat " + std::to_string(report.heartbeats));
    }, std::nullopt, -1, 1.0f);
  }

  const float fps = options.fps;
  const float dt = 1.0f / fps;
  // Rounds up so that a part frame still counts: 1.01 s at 60 fps is 60.6, so 61 frames. The small
  // subtraction keeps a product that lands a hair above a whole number from costing an extra
  // frame.
  const int frames = static_cast<int>(std::ceil(options.seconds * fps - 1e-9));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames && !eng.app().quitRequested(); ++i) {
    // Halfway through, the phone goes to the background and comes back.
    if (i == frames / 2) {
      // Both calls come between two steps, so no frame runs while paused. With 5 frames this
      // happens before the third, with 1 before the only one.
      eng.app().SetPaused(true);
      eng.app().SetPaused(false);
    }
    eng.Step(dt);
    ++report.frames;
    if (options.realTime) {
      // Counted from the start, not from the last frame, so small delays don't add up: at 50 fps
      // the 50th frame is due about 1 s in.
      const auto due = start + std::chrono::duration<double>((i + 1) * static_cast<double>(dt));
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      // While a web request is open, the spare time is spent waiting for network activity. An
      // early return is fine, as the sleep below covers the rest; less than a whole millisecond
      // truncates to 0 and skips the wait.
      if (eng.web().inFlight() > 0 && wait.count() > 0)
        eng.web().WaitForActivity(static_cast<int>(wait.count()));
      std::this_thread::sleep_until(due);
    }
  }
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.frameSeconds = eng.time().time;
  report.quitRequested = eng.app().quitRequested();
  // Keeps overwriting, so the last entry wins; an empty history leaves the fields as they were.
  for (const auto& r : eng.screen().history()) {
    report.appliedWidth = r.width;
    report.appliedHeight = r.height;
  }
  // Names the handler by the same owner address and number, without its function. It must go
  // before this function returns, because it refers to locals.
  EventDispatch::instance().RemoveEvent(kProbeKey, EventHandler(&probeOwner, 0, nullptr));
  DebugTool::Log("ferrox play: " + std::to_string(report.frames) + " frames");
  report.logFile = FileLog::instance().path().string();
  return report;
}

std::string FormatPlayReport(const PlayReport& r, const PlayOptions& options) {
  // A stream of its own, so that 60 prints as "60" and not as "60.00" under the fixed two decimals
  // below.
  std::ostringstream fps;
  fps << options.fps;
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(2);
  out << "ferrox play: scene \"" << r.scene << "\" ran " << r.frames << " frames at " << fps.str() << " fps ("
      << r.frameSeconds << " s of frame time, " << r.wallSeconds << " s wall)"
      << (r.quitRequested ? ", stopped by quit" : "") << "\n";
  out << "  core behaviours:";
  for (const auto& b : r.behaviours) out << " " << b;
  out << "\n";
  out << "  main-thread queue: ";
  // Frame 0 is a valid answer, so a negative number stands for "not published".
  if (r.queueFrame >= 0)
    out << "an entry posted from a worker thread was published on frame " << r.queueFrame << "\n";
  else
    out << "the worker thread's entry was not published\n";
  out << "  timers: the 1 s heartbeat fired " << r.heartbeats << " times\n";
  out << "  screen " << r.screenWidth << "x" << r.screenHeight << ", design resolution on resume: ";
  if (r.appliedWidth > 0)
    out << r.appliedWidth << "x" << r.appliedHeight << "\n";
  else
    out << "unchanged\n";
  out << "  log file: " << (r.logFile.empty() ? "(not writable)" : r.logFile) << "\n";
  return out.str();
}

}  // namespace ferrox::game
