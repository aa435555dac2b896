/*
 * Filters log entries by the bits in DebugTool::current and routes them to one of two sinks. The
 * file variants add a prefix and write a line through FileLog, while Colour wraps the text in a
 * colour tag for the engine console. Room variants test showRoomLog first and then call the
 * ordinary ones, so both switches must allow an entry.
 */
#include "client/core/debug_tool.h"

#include <string>

#include "client/core/file_log.h"
#include "engine/core/log.h"

namespace ferrox {
namespace {

// Levels are single bits: with current at 5, Debug_Log and Debug_Error pass and the other two are
// dropped.
bool Enabled(std::uint32_t level) { return (DebugTool::current.load(std::memory_order_relaxed) & level) != 0; }

void ToFile(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  FileLog::instance().WriteLog(line);
}

}  // namespace

void DebugTool::LogText(std::string_view text) {
  if (Enabled(Debug_Log)) ToFile("Log--->", text);
}

void DebugTool::Warning(std::string_view text) {
  if (Enabled(Debug_Warning)) ToFile("warning--->", text);
}

void DebugTool::Error(std::string_view text) {
  if (Enabled(Debug_Error)) ToFile("Error--->", text);
}

void DebugTool::Net(std::string_view text) {
  if (Enabled(Debug_Net)) ToFile("Net--->", text);
}

void DebugTool::Colour(std::string_view colour, std::string_view text) {
  if (!Enabled(Debug_Log)) return;
  std::string entry;
  entry.reserve(text.size() + 32);
  entry.append("<color=").append(colour).append(">-> ").append(text).append("</color>");
  engine::LogInfo(entry);  // the engine console
}

void DebugTool::RoomWarning(std::string_view text) {
  if (showRoomLog) Warning(text);
}

void DebugTool::RoomError(std::string_view text) {
  if (showRoomLog) Error(text);
}

void DebugTool::RoomNet(std::string_view text) {
  if (showRoomLog) Net(text);
}

}  // namespace ferrox
