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

constexpr int kMachines = 1000;

struct Rig {
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  std::vector<std::unique_ptr<fsm::Machine>> machines;

  explicit Rig(const char* json) {
    fsm::RegisterBasicActions(registry);
    auto r = fsm::LoadDefinition(nlohmann::json::parse(json), {"bench", "obj"}, registry, runtime);
    if (!r.definition) throw std::runtime_error(r.errors.front());
    for (int i = 0; i < kMachines; ++i) {
      machines.push_back(std::make_unique<fsm::Machine>(r.definition, runtime));
      machines.back()->Build();
      machines.back()->Start();
    }
  }
};

// Every machine handles PING with a transition (exit A, enter B, and back).
void BM_BroadcastHandled(benchmark::State& state) {
  Rig rig(R"({"states": [{"name": "A", "transitions": {"PING": "B"}}, {"name": "B", "transitions": {"PING": "A"}}]})");
  const fsm::EventId ping = fsm::InternEvent("PING");
  for (auto _ : state) rig.runtime.Broadcast(ping);
  state.SetItemsProcessed(state.iterations() * kMachines);
  state.counters["ns_per_machine"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMachines), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_BroadcastHandled)->Unit(benchmark::kMicrosecond);

// No machine has a transition for the event: the cost of reaching them all.
void BM_BroadcastIgnored(benchmark::State& state) {
  Rig rig(R"({"states": [{"name": "A", "transitions": {"PING": "A"}}]})");
  const fsm::EventId other = fsm::InternEvent("NOBODY");
  for (auto _ : state) rig.runtime.Broadcast(other);
  state.counters["ns_per_machine"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMachines), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_BroadcastIgnored)->Unit(benchmark::kMicrosecond);

// One frame: each machine updates one FloatAdd that reads its parameter and
// writes a local variable by reference.
void BM_FrameOneUpdateAction(benchmark::State& state) {
  Rig rig(R"({"variables": [{"name": "x", "type": "float"}], "states": [{"name": "A", "actions": [
    {"type": "FloatAdd", "floatVariable": {"var": "x"}, "add": 0.5, "everyFrame": true, "perSecond": true}]}]})");
  for (auto _ : state) rig.runtime.UpdateAll(1.0f / 60);
  state.counters["ns_per_machine"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMachines), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOneUpdateAction)->Unit(benchmark::kMicrosecond);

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
  for (int i = 0; i < kMachines; ++i)
    engine.scene().CreateObject("o" + std::to_string(i)).AddComponent<fsm::Fsm>(r.definition);
  engine.Step(1.0f / 60);  // Awake and Start
  if (fsm::Runtime::Instance().LiveCount() != kMachines) throw std::runtime_error("machines did not start");
  for (auto _ : state) engine.Step(1.0f / 60);
  state.counters["ns_per_machine"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMachines), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneFrameOneUpdateAction)->Unit(benchmark::kMicrosecond);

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
  for (int i = 0; i < kMachines; ++i) objects.push_back(std::make_unique<Adder>());
  for (auto _ : state) {
    for (auto& o : objects) o->Update(1.0f / 60);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_machine"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMachines), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameVirtualCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
