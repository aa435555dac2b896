// Machine costs at scale: a broadcast to 1,000 machines, and a frame of 1,000
// machines each running one update action, against a plain virtual call.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "fsm/action_registry.h"
#include "fsm/actions/basic_actions.h"
#include "engine/runtime/engine.h"
#include "fsm/definition_loader.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace {

// 1,000 machines is the figure that matters; 100 shows the cost when every
// machine stays in the near caches.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(100); }

double PerMachine(const benchmark::State& state) { return static_cast<double>(state.iterations() * state.range(0)); }

struct Rig {
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  std::vector<std::unique_ptr<fsm::Machine>> machines;

  Rig(const char* json, int count) {
    fsm::RegisterBasicActions(registry);
    auto r = fsm::LoadDefinition(nlohmann::json::parse(json), {"bench", "obj"}, registry, runtime);
    if (!r.definition) throw std::runtime_error(r.errors.front());
    for (int i = 0; i < count; ++i) {
      machines.push_back(std::make_unique<fsm::Machine>(r.definition, runtime));
      machines.back()->Build();
      machines.back()->Start();
    }
  }
};

// Every machine handles PING with a transition (exit A, enter B, and back).
void BM_BroadcastHandled(benchmark::State& state) {
  Rig rig(R"({"states": [{"name": "A", "transitions": {"PING": "B"}}, {"name": "B", "transitions": {"PING": "A"}}]})",
          static_cast<int>(state.range(0)));
  const fsm::EventId ping = fsm::InternEvent("PING");
  for (auto _ : state) rig.runtime.Broadcast(ping);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["ns_per_machine"] =
      benchmark::Counter(PerMachine(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BroadcastHandled)->Unit(benchmark::kMicrosecond)->Apply(Sizes);

// No machine has a transition for the event: the cost of reaching them all.
void BM_BroadcastIgnored(benchmark::State& state) {
  Rig rig(R"({"states": [{"name": "A", "transitions": {"PING": "A"}}]})", static_cast<int>(state.range(0)));
  const fsm::EventId other = fsm::InternEvent("NOBODY");
  for (auto _ : state) rig.runtime.Broadcast(other);
  state.counters["ns_per_machine"] =
      benchmark::Counter(PerMachine(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BroadcastIgnored)->Unit(benchmark::kMicrosecond)->Apply(Sizes);

// One frame: each machine updates one FloatAdd that reads its parameter and
// writes a local variable by reference.
void BM_FrameOneUpdateAction(benchmark::State& state) {
  Rig rig(R"({"variables": [{"name": "x", "type": "float"}], "states": [{"name": "A", "actions": [
    {"type": "FloatAdd", "floatVariable": {"var": "x"}, "add": 0.5, "everyFrame": true, "perSecond": true}]}]})",
          static_cast<int>(state.range(0)));
  for (auto _ : state) rig.runtime.UpdateAll(1.0f / 60);
  state.counters["ns_per_machine"] =
      benchmark::Counter(PerMachine(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOneUpdateAction)->Unit(benchmark::kMicrosecond)->Apply(Sizes);

// The same machines as Fsm components on 1,000 scene objects, run by the
// engine's frame: adds the behaviour dispatch and frame bookkeeping.
void BM_SceneFrameOneUpdateAction(benchmark::State& state) {
  fsm::Runtime::Instance().Reset();
  fsm::Runtime::Instance().SetLogSink([](fsm::LogLevel, std::string_view) {});
  fsm::ActionRegistry registry;
  fsm::RegisterBasicActions(registry);
  auto r = fsm::LoadDefinition(nlohmann::json::parse(R"({"variables": [{"name": "x", "type": "float"}],
    "states": [{"name": "A", "actions": [
      {"type": "FloatAdd", "floatVariable": {"var": "x"}, "add": 0.5, "everyFrame": true, "perSecond": true}]}]})"),
                               {"bench", "obj"}, registry, fsm::Runtime::Instance());
  if (!r.definition) throw std::runtime_error(r.errors.front());
  engine::Engine engine;
  for (int i = 0; i < state.range(0); ++i)
    engine.scene().CreateObject(std::to_string(i)).AddComponent<fsm::Fsm>(r.definition);
  engine.Step(1.0f / 60);  // Awake and Start
  if (fsm::Runtime::Instance().LiveCount() != static_cast<std::size_t>(state.range(0)))
    throw std::runtime_error("machines did not start");
  for (auto _ : state) engine.Step(1.0f / 60);
  state.counters["ns_per_machine"] =
      benchmark::Counter(PerMachine(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneFrameOneUpdateAction)->Unit(benchmark::kMicrosecond)->Apply(Sizes);

// The floor: the same work as a virtual Update on 1,000 heap objects.
struct Updatable {
  virtual ~Updatable() = default;
  virtual void Update(float dt) = 0;
};
struct Adder final : Updatable {
  float x = 0;
  float add = 0.5f;
  void Update(float dt) override { x += add * dt; }
};

void BM_FrameVirtualCall(benchmark::State& state) {
  std::vector<std::unique_ptr<Updatable>> objects;
  for (int i = 0; i < state.range(0); ++i) objects.push_back(std::make_unique<Adder>());
  for (auto _ : state) {
    for (auto& o : objects) o->Update(1.0f / 60);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_machine"] =
      benchmark::Counter(PerMachine(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameVirtualCall)->Unit(benchmark::kMicrosecond)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
