// Scene documents with the engine's media components (touch controls, clips,
// animators with their graphs, audio sources, cameras, particles, lights):
// build, press and drag every object, drive every animator parameter, run a
// few frames and mix the sound. Any input must end in load errors or a
// running scene, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/animation/animation_data.h"
#include "engine/animation/animator.h"
#include "engine/audio/audio_data.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "engine/input/touch_data.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_data.h"
#include "engine/runtime/engine.h"
#include "engine/ui/pointer.h"

namespace {

engine::data::ComponentRegistry& Registry() {
  static engine::data::ComponentRegistry r = [] {
    engine::data::ComponentRegistry reg;
    engine::data::RegisterTouchComponents(reg);
    engine::data::RegisterAnimationComponents(reg);
    engine::data::RegisterAudioComponents(reg);
    engine::data::RegisterRenderComponents(reg);
    return reg;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    return true;
  }();
  (void)ready;
  if (size > 8192) return 0;
  nlohmann::json doc;
  std::string error;
  if (!engine::data::ParseJsonWithComments(std::string(reinterpret_cast<const char*>(data), size), doc, error))
    return 0;
  engine::Engine eng;
  engine::data::SceneBuildResult built;
  {
    auto scope = eng.scene().DeferLifecycle();
    built = engine::data::BuildScene(eng.scene(), doc, "fuzz", Registry());
  }
  if (!built.ok()) return 0;
  for (engine::GameObject* root : built.roots) {
    engine::Pointer::DragStart(*root, {30, -20});
    engine::Pointer::Press(*root);
  }
  eng.RunFrames(2, 10);
  for (auto* a : eng.scene().FindObjectsOfType<engine::Animator>()) {
    if (!a->controller()) continue;
    for (const auto& p : a->controller()->parameters) {
      a->SetTrigger(p.name);
      a->SetBool(p.name, true);
      a->SetFloat(p.name, 1, 0.5f, 0.1f);
      a->SetInteger(p.name, 1);
    }
  }
  for (auto* s : eng.scene().FindObjectsOfType<engine::AudioSource>()) {
    s->Play();
    s->PlayOneShot(s->clip, 0.5f);
  }
  for (auto* p : eng.scene().FindObjectsOfType<engine::ParticleSystem>()) p->Emit(3);
  eng.RunFrames(3, 10);
  for (engine::GameObject* root : built.roots)
    if (auto* o = eng.scene().Find(root->name())) engine::Pointer::DragEnd(*o);
  eng.RunFrames(1, 10);
  (void)eng.audio().Mix(0, eng.time().time, 4000);
  return 0;
}
