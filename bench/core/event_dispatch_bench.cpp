// EventDispatch::SendEvent per handler call against a plain loop of
// std::function calls doing the same work.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/core/event_dispatch.h"

namespace {

// Times one event delivered to a varying number of handlers in three ways: through the dispatcher,
// through a bare loop of callables, and through a string-keyed map. Each benchmark builds its
// owners and handlers before the timed loop, then sends the same arguments again and again. The
// handlers add the argument count to their owner's total, so the variants differ in how they reach
// the handler and not in what it does.
struct Counter {
  long long n = 0;
  void OnEvent(const engine::ParamArr& args) { n += static_cast<long long>(args.size()); }
};

void BM_SendEvent(benchmark::State& state) {
  const int handlers = static_cast<int>(state.range(0));
  ferrox::EventDispatch bus;
  std::vector<Counter> owners(handlers);
  // The handler takes the address of an element, so owners gets its full size first and must not
  // grow afterwards; a reallocation would leave the handlers pointing at freed memory.
  for (auto& c : owners) bus.AddEvent("Enum_S2CAccountLogin", ferrox::EventHandler(&c, &Counter::OnEvent));
  const engine::ParamArr args{engine::Value()};
  for (auto _ : state) {
    bus.SendEvent("Enum_S2CAccountLogin", args);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(owners.data());
  // Counts handler calls, not sends: with 64 handlers one iteration is 64 items, so the rates can
  // be compared across sizes.
  state.SetItemsProcessed(state.iterations() * handlers);
}
BENCHMARK(BM_SendEvent)->Arg(1)->Arg(4)->Arg(8)->Arg(64);

void BM_StdFunctionLoop(benchmark::State& state) {
  const int handlers = static_cast<int>(state.range(0));
  std::vector<Counter> owners(handlers);
  std::vector<std::function<void(const engine::ParamArr&)>> fns;
  for (auto& c : owners) fns.emplace_back([&c](const engine::ParamArr& a) { c.OnEvent(a); });
  const engine::ParamArr args{engine::Value()};
  for (auto _ : state) {
    for (const auto& f : fns) f(args);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(owners.data());
  state.SetItemsProcessed(state.iterations() * handlers);
}
BENCHMARK(BM_StdFunctionLoop)->Arg(1)->Arg(4)->Arg(8)->Arg(64);

// For scale: the obvious bus, a string-keyed std::unordered_map of
// std::function lists, looked up and copied per send.
void BM_NaiveMapBus(benchmark::State& state) {
  const int handlers = static_cast<int>(state.range(0));
  std::vector<Counter> owners(handlers);
  std::unordered_map<std::string, std::vector<std::function<void(const engine::ParamArr&)>>> bus;
  for (auto& c : owners) bus["Enum_S2CAccountLogin"].emplace_back([&c](const engine::ParamArr& a) { c.OnEvent(a); });
  const engine::ParamArr args{engine::Value()};
  const std::string key = "Enum_S2CAccountLogin";
  for (auto _ : state) {
    // The result needs no check against end(), because every registered size is at least 1 and the
    // loop above has therefore created this entry.
    auto it = bus.find(key);
    const auto copy = it->second;
    for (const auto& f : copy) f(args);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(owners.data());
  state.SetItemsProcessed(state.iterations() * handlers);
}
BENCHMARK(BM_NaiveMapBus)->Arg(1)->Arg(8)->Arg(64);

}  // namespace
