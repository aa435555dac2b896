// One timer pass over N timers; the per-timer cost should not grow with N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/core/timer_list.h"

namespace {

std::string Key(int i) {
  std::string key = "T";
  key += std::to_string(i % 64);
  return key;
}

// Timers that only count down (their period is far away).
void BM_TimerPassCounting(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  ferrox::TimerList timers;
  long long fired = 0;
  for (int i = 0; i < n; ++i)
    timers.AddTimeListener(
        Key(i), [&](const engine::ParamArr&) { ++fired; }, std::nullopt, 1 << 30, 1e9f);
  for (auto _ : state) timers.Pass(0.016f);
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_TimerPassCounting)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// Timers that all fire on every pass (span 0), so each visit calls a handler.
void BM_TimerPassFiring(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  ferrox::TimerList timers;
  long long fired = 0;
  for (int i = 0; i < n; ++i)
    timers.AddTimeListener(
        Key(i), [&](const engine::ParamArr&) { ++fired; }, std::nullopt, 1 << 30, 0.0f);
  for (auto _ : state) timers.Pass(0.016f);
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_TimerPassFiring)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace

namespace {

// For scale: the same count-down over a plain array of {span, times}, so
// that cache effects of the machine show apart from the timer list's own.
void BM_PlainCountdownLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  struct Slot {
    float span;
    int times;
  };
  std::vector<Slot> slots(n, Slot{1e9f, 1 << 30});
  long long fired = 0;
  for (auto _ : state) {
    for (auto& s : slots) {
      s.span -= 0.016f;
      if (s.span <= 0) ++fired;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(n));
  state.SetComplexityN(static_cast<long long>(n));
}
BENCHMARK(BM_PlainCountdownLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
