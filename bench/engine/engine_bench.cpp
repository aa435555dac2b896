// Frame-loop and routine costs against plain virtual calls, measured in the
// same run. Per-item time is reported as items_per_second; compare the ratios.
//   build-rel/bench/engine_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/runtime/engine.h"

namespace {

using namespace engine;

// Baseline: a plain loop of virtual calls over heap objects.
struct Base {
  virtual ~Base() = default;
  virtual void Update() = 0;
};
struct Idle : Base {
  int n = 0;
  // DoNotOptimize makes the incremented value observable, so the compiler can't drop an update
  // whose result nobody reads.
  void Update() override { benchmark::DoNotOptimize(++n); }
};

void VirtualLoop(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  std::vector<std::unique_ptr<Base>> objs;
  // Each object is a separate allocation reached through a base pointer, so the loop pays for the
  // pointer chase as well as the virtual call.
  for (int i = 0; i < count; ++i) objs.push_back(std::make_unique<Idle>());
  for (auto _ : st)
    for (auto& o : objs) o->Update();
  st.SetItemsProcessed(st.iterations() * count);
}
BENCHMARK(VirtualLoop)->Arg(10000)->Arg(100000);

// Does the same increment as Idle, so the gap between the two results comes from the engine's
// frame and not from the update body.
class IdleBehaviour : public Behaviour {
 public:
  int n = 0;
  void Update() override { benchmark::DoNotOptimize(++n); }
};

void FrameStepIdleBehaviours(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  SetLogSink([](LogLevel, std::string_view) {});
  Engine eng({.dataPath = "/tmp/ferrox-engine-bench"});
  for (int i = 0; i < count; ++i) eng.scene().CreateObject("o").AddComponent<IdleBehaviour>();
  // Stepping once before the timed loop keeps the one-off start work out of the per-frame figure.
  eng.Step(1.0f / 60);  // Start pass
  for (auto _ : st) eng.Step(1.0f / 60);
  st.SetItemsProcessed(st.iterations() * count);
  // The sink was set through a free function and not on eng, so it is replaced here with an empty
  // one before the next benchmark runs.
  SetLogSink({});
}
BENCHMARK(FrameStepIdleBehaviours)->Arg(10000);

class RoutineHost : public Behaviour {
 public:
  // Never finishes: each resume runs only to the next co_await, so the number of waiting routines
  // stays at count for the whole measurement.
  Routine Wait() {
    for (;;) co_await NextFrame();
  }
};

void ResumeWaitingRoutines(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  Engine eng({.dataPath = "/tmp/ferrox-engine-bench"});
  auto& host = eng.scene().CreateObject("host").AddComponent<RoutineHost>();
  for (int i = 0; i < count; ++i) host.StartCoroutine(host.Wait());
  double t = 0;
  // Calls the routine scheduler directly instead of Step, which leaves the rest of the frame out
  // of the timing. The time is advanced before the call, so the first frame runs at 1/60 and not
  // at 0.
  for (auto _ : st) eng.routines().RunFrame(t += 1.0 / 60);
  st.SetItemsProcessed(st.iterations() * count);
}
BENCHMARK(ResumeWaitingRoutines)->Arg(100000);

class TimedHost : public Behaviour {
 public:
  Routine Wait() {
    // With a wait of zero seconds, the 1/60 added to the time before each RunFrame is enough to
    // make the routine due again.
    for (;;) co_await WaitSeconds(0.0f);
  }
};

// Timed waits go through a heap: reported for reference.
void ResumeTimedRoutines(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  Engine eng({.dataPath = "/tmp/ferrox-engine-bench"});
  auto& host = eng.scene().CreateObject("host").AddComponent<TimedHost>();
  for (int i = 0; i < count; ++i) host.StartCoroutine(host.Wait());
  double t = 0;
  for (auto _ : st) eng.routines().RunFrame(t += 1.0 / 60);
  st.SetItemsProcessed(st.iterations() * count);
}
BENCHMARK(ResumeTimedRoutines)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
