/*
 * Passes each log entry to the installed sink, or to stderr while none is set, with one mutex
 * guarding both the sink and the calls to it.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <mutex>

namespace engine {
namespace {
// Recursive, so a sink that itself calls Log() locks again on the same thread instead of
// deadlocking.
std::recursive_mutex& SinkLock() {
  static std::recursive_mutex m;
  return m;
}
LogSink& Sink() {
  static LogSink s;
  return s;
}
}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkLock());
  Sink() = std::move(sink);
}

void Log(LogLevel level, std::string_view text) {
  std::lock_guard lock(SinkLock());
  if (Sink()) {
    Sink()(level, text);
    return;
  }
  const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
  std::fprintf(stderr, "[engine %s] %.*s\n", tag, static_cast<int>(text.size()), text.data());
}

}  // namespace engine
