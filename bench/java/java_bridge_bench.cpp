// A static Java call through the bridge (by class and method name, and
// through a method found once) against the same call made directly with JNI
// on a cached method id (bare, and checked for exceptions), in one run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/java/java_bridge.h"
#include "engine/java/jni_env.h"

namespace {

using namespace engine::java;

JavaBridge& Java() {
  return Bridge({.classPath = DefaultClassPath() + ":" + FERROX_JAVA_TEST_CLASSES, .options = {"-Xmx64m"}});
}

void BM_DirectJni(benchmark::State& state) {
  Java();
  JNIEnv* e = JniEnv();
  jclass local = e->FindClass("ferrox/bridgetest/Sample");
  auto cls = static_cast<jclass>(e->NewGlobalRef(local));
  jmethodID add = e->GetStaticMethodID(cls, "add", "(II)I");
  jint sum = 0;
  for (auto _ : state) {
    sum = e->CallStaticIntMethod(cls, add, sum, jint{1});
    benchmark::DoNotOptimize(sum);
  }
  e->DeleteGlobalRef(cls);
  e->DeleteLocalRef(local);
}
BENCHMARK(BM_DirectJni);

// The same, checked for a Java exception as correct JNI code must be.
void BM_DirectJniChecked(benchmark::State& state) {
  Java();
  JNIEnv* e = JniEnv();
  jclass local = e->FindClass("ferrox/bridgetest/Sample");
  auto cls = static_cast<jclass>(e->NewGlobalRef(local));
  jmethodID add = e->GetStaticMethodID(cls, "add", "(II)I");
  jint sum = 0;
  for (auto _ : state) {
    sum = e->CallStaticIntMethod(cls, add, sum, jint{1});
    if (e->ExceptionCheck()) e->ExceptionClear();
    benchmark::DoNotOptimize(sum);
  }
  e->DeleteGlobalRef(cls);
  e->DeleteLocalRef(local);
}
BENCHMARK(BM_DirectJniChecked);

void BM_BridgeCallStatic(benchmark::State& state) {
  JavaBridge& j = Java();
  const JavaClass cls{"ferrox.bridgetest.Sample"};
  int32_t sum = 0;
  for (auto _ : state) {
    const JValue args[] = {JValue(sum), JValue(1)};
    sum = std::get<int32_t>(j.CallStatic(cls, "add", args));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BridgeCallStatic);

void BM_BridgeFoundStatic(benchmark::State& state) {
  JavaBridge& j = Java();
  const JValue sample[] = {JValue(0), JValue(1)};
  auto add = j.FindStatic({"ferrox.bridgetest.Sample"}, "add", sample);
  int32_t sum = 0;
  for (auto _ : state) {
    const JValue args[] = {JValue(sum), JValue(1)};
    sum = std::get<int32_t>(add->Call(args));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BridgeFoundStatic);

// The three calls interleaved in short batches, so a machine whose load
// changes during the run slows all of them alike; the counters are the
// bridge's time over the checked direct call's (and over the bare one's).
void BM_BridgeOverDirect(benchmark::State& state) {
  JavaBridge& j = Java();
  JNIEnv* e = JniEnv();
  jclass local = e->FindClass("ferrox/bridgetest/Sample");
  auto cls = static_cast<jclass>(e->NewGlobalRef(local));
  jmethodID add = e->GetStaticMethodID(cls, "add", "(II)I");
  const JavaClass sample{"ferrox.bridgetest.Sample"};
  const JValue types[] = {JValue(0), JValue(1)};
  auto found = j.FindStatic(sample, "add", types);
  using Clock = std::chrono::steady_clock;
  Clock::duration bare{}, direct{}, byName{}, foundOnce{};
  constexpr int kBatch = 1000;
  int32_t sum = 0;
  for (auto _ : state) {
    auto tb = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      sum = e->CallStaticIntMethod(cls, add, sum, jint{1});
      benchmark::DoNotOptimize(sum);
    }
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      sum = e->CallStaticIntMethod(cls, add, sum, jint{1});
      if (e->ExceptionCheck()) e->ExceptionClear();
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      const JValue args[] = {JValue(sum), JValue(1)};
      sum = std::get<int32_t>(j.CallStatic(sample, "add", args));
    }
    auto t2 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      const JValue args[] = {JValue(sum), JValue(1)};
      sum = std::get<int32_t>(found->Call(args));
    }
    auto t3 = Clock::now();
    bare += t0 - tb;
    direct += t1 - t0;
    byName += t2 - t1;
    foundOnce += t3 - t2;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["by_name_x"] = double(byName.count()) / double(direct.count());
  state.counters["found_x"] = double(foundOnce.count()) / double(direct.count());
  state.counters["by_name_over_bare_x"] = double(byName.count()) / double(bare.count());
  state.counters["direct_ns"] = double(std::chrono::nanoseconds(direct).count()) / double(state.iterations() * kBatch);
  e->DeleteGlobalRef(cls);
  e->DeleteLocalRef(local);
}
BENCHMARK(BM_BridgeOverDirect);

}  // namespace

BENCHMARK_MAIN();
