#pragma once
// `ferrox play`: boots the game headless and runs it for a bounded time.

#include <cstdint>
#include <string>
#include <vector>

namespace ferrox::game {

struct PlayOptions {
  double seconds = 3;    // frame time to run
  float fps = 30;        // fixed frame rate
  std::string dataDir;   // empty: the engine's default data path
  bool realTime = true;  // pace frames against the wall clock
};

struct PlayReport {
  int frames = 0;
  double frameSeconds = 0;
  double wallSeconds = 0;
  bool quitRequested = false;
  std::string scene;
  std::vector<std::string> behaviours;  // on the app object, in order
  std::int64_t queueFrame = -1;  // frame that published the worker thread's post
  int heartbeats = 0;            // firings of the 1 s heartbeat timer
  int screenWidth = 0, screenHeight = 0;
  int appliedWidth = 0, appliedHeight = 0;  // resolution applied on resume, 0 if none
  std::string dataPath;
  std::string logFile;
};

/// Runs the boot scene; never throws for runtime failures (they are logged).
PlayReport RunPlay(const PlayOptions& options);

/// The human-readable summary printed by `ferrox play`.
std::string FormatPlayReport(const PlayReport& report, const PlayOptions& options);

}  // namespace ferrox::game
