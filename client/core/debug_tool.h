#pragma once
// The logging facade. Each call is one entry: the file variants go to the
// debug log file, the colour variants to the engine console. Any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/value.h"

namespace ferrox {

class DebugTool {
 public:
  static constexpr std::uint32_t Debug_NULL = 0;
  static constexpr std::uint32_t Debug_Log = 1;
  static constexpr std::uint32_t Debug_Warning = 2;
  static constexpr std::uint32_t Debug_Error = 4;
  static constexpr std::uint32_t Debug_Net = 8;
  static constexpr std::uint32_t Debug_FULL = 15;

  // Build-time switches; the game never changes them while running.
  static inline std::atomic<std::uint32_t> current{Debug_FULL};
  static inline std::atomic<bool> showRoomLog{true};

  /// "Log--->" + the value's text (an empty value gives empty text).
  template <class T>
  static void Log(const T& value) {
    LogText(TextOf(value));
  }
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Net(std::string_view text);

  /// "<color=X>-> " + text + "</color>" to the engine console.
  template <class T>
  static void LogRed(const T& value) {
    Colour("red", TextOf(value));
  }
  static void LogOrange(std::string_view text) { Colour("orange", text); }
  template <class T>
  static void LogBlue(const T& value) {
    Colour("blue", TextOf(value));
  }
  template <class T>
  static void LogGreen(const T& value) {
    Colour("green", TextOf(value));
  }
  template <class T>
  static void LogYellow(const T& value) {
    Colour("yellow", TextOf(value));
  }

  /// The room-service client's channel, switched as a group by showRoomLog.
  template <class T>
  static void RoomLog(const T& value) {
    if (showRoomLog) Log(value);
  }
  static void RoomWarning(std::string_view text);
  static void RoomError(std::string_view text);
  static void RoomNet(std::string_view text);

  /// Text form used by Log and the colour variants.
  template <class T>
  static std::string TextOf(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, engine::Value>) {
      return value.ToString();
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      return std::to_string(value);
    } else {
      return engine::Value(value).ToString();
    }
  }

 private:
  static void LogText(std::string_view text);
  static void Colour(std::string_view colour, std::string_view text);
};

}  // namespace ferrox
