/*
 * Holds what is common to every build: the error text of each thread, the text form of a JValue,
 * and the method bodies of AbsentBridge, which all answer through Fail with an empty value of
 * their return type. Without FERROX_JAVA it also supplies Bridge(), which ignores its settings and
 * hands out one static AbsentBridge.
 */
#include "engine/java/java_bridge.h"

#include <mutex>

#include "engine/java/absent_bridge.h"

namespace engine::java {
namespace {
// One text per thread, so a failure elsewhere cannot replace what this thread is about to read.
// LastError() returns a reference to it, so copy the text if it must outlast the next bridge call.
thread_local std::string t_lastError;
}  // namespace

const std::string& JavaBridge::LastError() { return t_lastError; }
void JavaBridge::SetLastError(std::string text) { t_lastError = std::move(text); }

std::string ToString(const JValue& v) {
  // One overload per alternative of JValue, so a bool prints as a word and not as 1 or 0. Floating
  // values get six decimals: 1.5 becomes "1.500000".
  struct Visit {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(float f) const { return std::to_string(f); }
    std::string operator()(double d) const { return std::to_string(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const JObject& o) const { return o ? "<java object>" : "null"; }
  };
  return std::visit(Visit{}, v);
}

AbsentBridge::AbsentBridge(std::string why) : m_why(std::move(why)) {}
JObject AbsentBridge::New(std::string_view, std::span<const JValue>) { return Fail<JObject>(); }
JValue AbsentBridge::Call(const JObject&, std::string_view, std::span<const JValue>) { return Fail<JValue>(); }
JValue AbsentBridge::CallStatic(const JavaClass&, std::string_view, std::span<const JValue>) { return Fail<JValue>(); }
std::unique_ptr<JavaStaticMethod> AbsentBridge::FindStatic(const JavaClass&, std::string_view,
                                                           std::span<const JValue>) {
  return Fail<std::unique_ptr<JavaStaticMethod>>();
}
JValue AbsentBridge::GetStatic(const JavaClass&, std::string_view) { return Fail<JValue>(); }
JObject AbsentBridge::Implement(std::string_view, std::shared_ptr<NativeInterface>) { return Fail<JObject>(); }

#ifndef FERROX_JAVA
namespace {
std::once_flag g_once;
bool g_started = false;
}  // namespace

JavaBridge& Bridge(const JavaSettings&) {
  static AbsentBridge absent("this build has no Java (FERROX_JAVA=OFF)");
  // Calling Bridge() counts as starting it even though no JVM exists here.
  std::call_once(g_once, [] { g_started = true; });
  return absent;
}

bool BridgeStarted() { return g_started; }
std::string DefaultClassPath() { return ""; }
bool BuildHasJava() { return false; }
#else
bool BuildHasJava() { return true; }
#endif

}  // namespace engine::java
