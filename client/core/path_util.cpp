#include "client/core/path_util.h"

#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"

namespace ferrox {

const std::string& PathUtil::filepath() {
  // Logging may start before the first engine exists (or on a network
  // thread); then the engine's default location is used.
  static const std::string path = [] {
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) return e->app().persistentDataPath();
    return engine::AppState::DefaultDataPath();
  }();
  return path;
}

}  // namespace ferrox
