#pragma once
// Application facts: persistent data path, device id, quit and pause.
#include <string>

namespace engine {

enum class RuntimePlatform { Headless, Android, IPhonePlayer };

class Engine;

class AppState {
 public:
  /// `dataPath` empty: $XDG_DATA_HOME/ferrox, else ~/.local/share/ferrox.
  AppState(Engine& engine, std::string dataPath, RuntimePlatform platform);

  /// Writable per-user directory (created on first use).
  const std::string& persistentDataPath() const { return data_path_; }
  /// Stable per data path: generated once and kept in <data path>/device_id.
  const std::string& deviceUniqueIdentifier();
  RuntimePlatform platform() const { return platform_; }

  /// Asks the runner to stop after the current frame.
  void Quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

  bool isPaused() const { return paused_; }
  /// Calls OnApplicationPause(paused) on active behaviours when the state changes.
  void SetPaused(bool paused);

  static std::string DefaultDataPath();

 private:
  Engine* engine_;
  std::string data_path_;
  std::string device_id_;
  RuntimePlatform platform_;
  bool quit_ = false;
  bool paused_ = false;
};

struct Application {
  static const std::string& persistentDataPath();
  static const std::string& deviceUniqueIdentifier();
  static RuntimePlatform platform();
  static void Quit();
  static bool isPaused();
};

}  // namespace engine
