// Scene documents with machines: parse, build into a scene, run a few frames.
// Any input must end in load errors or a running scene, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "engine/runtime/engine.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    fsm::RegisterBuiltinActions(fsm::ActionRegistry::Instance());
    fsm::InstallSceneSupport();
    return true;
  }();
  (void)ready;
  nlohmann::json doc;
  std::string error;
  if (!engine::data::ParseJsonWithComments(std::string(reinterpret_cast<const char*>(data), size), doc, error))
    return 0;
  fsm::Runtime::Instance().Reset();
  fsm::Runtime::Instance().SetLogSink([](fsm::LogLevel, std::string_view) {});
  engine::Engine engine;
  {
    auto scope = engine.scene().DeferLifecycle();
    engine::data::BuildScene(engine.scene(), doc, "fuzz");
  }
  engine.RunFrames(5, 10);
  fsm::Runtime::Instance().Broadcast("GO");
  return 0;
}
