// A static Java call through the bridge (by class and method name, and
// through a method found once) against the same call made directly with JNI
// on a cached method id (bare, and checked for exceptions), in one run.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
