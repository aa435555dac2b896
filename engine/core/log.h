#pragma once
// The engine's own diagnostics (behaviour exceptions, missing receivers, misuse).
// The client wires the sink to its logger; the default writes to stderr.
#include <functional>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

/// Replaces the process-wide sink; an empty sink restores the stderr default.
void SetLogSink(LogSink sink);
/// Safe from any thread; the sink is called under a lock, one entry at a time.
void Log(LogLevel level, std::string_view text);
inline void LogInfo(std::string_view t) { Log(LogLevel::Info, t); }
inline void LogWarning(std::string_view t) { Log(LogLevel::Warning, t); }
inline void LogError(std::string_view t) { Log(LogLevel::Error, t); }

}  // namespace engine
