#pragma once
// One data directory per test process. The log file is fixed at the first
// entry of the process, so every engine a test builds uses this same path.

#include <filesystem>

#include "client/core/temp_dir.h"
#include "engine/runtime/engine.h"
#include "tests/remove_at_exit.h"

namespace ferrox {

inline const std::filesystem::path& TestDataDir() {
  // Outlives the never-closed log file's users; the folder goes at exit.
  static TempDir* dir = [] {
    auto* d = new TempDir();
    test::RemoveAtExit(d->path());
    return d;
  }();
  return dir->path();
}

inline engine::EngineSettings TestEngineSettings(int width = 1920, int height = 1080) {
  engine::EngineSettings s;
  s.dataPath = TestDataDir().string();
  s.screenWidth = width;
  s.screenHeight = height;
  return s;
}

}  // namespace ferrox
