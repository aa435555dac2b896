// What a fighting bot adds to its client's frame: the practice range with
// its player, and N enemies scattered at 8 to 50 m (some behind cover),
// stepped with and without the bot driving the player (the difference also
// holds what the player then does: moving, firing, crates pushed), and the
// bot's own Update alone with the world held still.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/data/scene_library.h"
#include "engine/physics/collider.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "game/bots/match_bot_driver.h"
#include "game/game_types.h"

namespace {

using namespace ferrox;

enum class Measure { Frame, FrameWithBot, BotAlone };

void Range(benchmark::State& state, Measure what) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = "/tmp/ferrox-bot-bench"});
  eng.RegisterScene("range", [&](engine::Scene& s) { library.Build(s, "range"); });
  eng.LoadScene("range");
  engine::Scene& s = eng.scene();
  if (engine::GameObject* d = s.Find("Driver")) d->SetActive(false);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < state.range(0); ++i) {
    engine::GameObject& e = s.CreateObject("Enemy" + std::to_string(i));
    e.SetTag("Enemy");
    const float a = (u(rng) - 0.5f) * 2.4f, r = 8 + 42 * u(rng);
    e.transform().SetPosition({r * std::sin(a), 0.9f, r * std::cos(a)});
    e.AddComponent<engine::BoxCollider>().size = {0.8f, 1.8f, 0.5f};
  }
  game::MatchBotDriver* driver = nullptr;
  if (what != Measure::Frame) {
    engine::GameObject& bot = s.CreateObject("Bot");
    bot.SetActive(false);
    driver = &bot.AddComponent<game::MatchBotDriver>();
    driver->controls = engine::GameObjectHandle(s.Find("Canvas/TouchControls"));
    driver->player = engine::GameObjectHandle(s.Find("Player"));
    bot.SetActive(true);
  }
  eng.Step(1.0f / 60);
  if (what == Measure::BotAlone) {
    // The bot's own work per frame, the world held still: rays, brain, path, pointer events.
    for (auto _ : state) driver->Update();
  } else {
    for (auto _ : state) eng.Step(1.0f / 60);
  }
}

void BM_RangeFrame(benchmark::State& state) { Range(state, Measure::Frame); }
void BM_RangeFrameWithBot(benchmark::State& state) { Range(state, Measure::FrameWithBot); }
void BM_BotUpdate(benchmark::State& state) { Range(state, Measure::BotAlone); }

BENCHMARK(BM_RangeFrame)->Arg(29)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeFrameWithBot)->Arg(29)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotUpdate)->Arg(29)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
