/*
 * Holds per-application state: where data is kept, a persistent device id and the pause flag. The
 * static Application calls forward to the AppState of the current engine. The data directory is
 * chosen once at construction, while the id is read or created on first request and then cached.
 * File system failures are logged as warnings, and the program carries on.
 */
#include "engine/runtime/application.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"

namespace engine {

namespace fs = std::filesystem;

std::string AppState::DefaultDataPath() {
  // A variable that is set but empty counts as unset, so the next choice is tried.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "ferrox").string();
  if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local" / "share" / "ferrox").string();
  return (fs::temp_directory_path() / "ferrox").string();
}

AppState::AppState(Engine& engine, std::string dataPath, RuntimePlatform platform)
    : engine_(&engine), data_path_(dataPath.empty() ? DefaultDataPath() : std::move(dataPath)), platform_(platform) {
  std::error_code ec;
  fs::create_directories(data_path_, ec);
  if (ec) LogWarning("could not create the data path " + data_path_ + ": " + ec.message());
}

static bool ValidId(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

const std::string& AppState::deviceUniqueIdentifier() {
  if (!device_id_.empty()) return device_id_;
  const fs::path file = fs::path(data_path_) / "device_id";
  {
    std::ifstream in(file);
    std::string s;
    // A damaged or shortened file fails the check and is replaced by a new id.
    if (in >> s && ValidId(s)) return device_id_ = s;
  }
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string id;
  // Each step keeps four random bits as one hex digit, so 32 digits give 128 bits and satisfy
  // ValidId.
  for (int i = 0; i < 32; ++i) id += hex[rd() & 15];
  std::error_code ec;
  fs::create_directories(data_path_, ec);
  const fs::path tmp = file.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename, so the text is written out before the
    // file takes its final name.
    std::ofstream out(tmp, std::ios::trunc);
    out << id << "\n";
  }
  fs::rename(tmp, file, ec);
  if (ec) LogWarning("could not keep the device id under " + data_path_ + ": " + ec.message());
  // If saving failed, the id still holds for this run, but a later run may create another.
  return device_id_ = id;
}

void AppState::SetPaused(bool paused) {
  if (paused_ == paused) return;
  // Set before the broadcast so that handlers asking isPaused() see the new state.
  paused_ = paused;
  engine_->scene().BroadcastApplicationPause(paused);
}

const std::string& Application::persistentDataPath() { return Engine::Current().app().persistentDataPath(); }
const std::string& Application::deviceUniqueIdentifier() { return Engine::Current().app().deviceUniqueIdentifier(); }
RuntimePlatform Application::platform() { return Engine::Current().app().platform(); }
void Application::Quit() { Engine::Current().app().Quit(); }
bool Application::isPaused() { return Engine::Current().app().isPaused(); }

}  // namespace engine
