#pragma once
// The timer and web-request service of the first scene: keyed frame-time
// timers (one pass per frame) and HTTP routines that report through
// callbacks on the main thread. Its routines belong to this behaviour and
// stop with it. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/behaviour_singleton.h"
#include "client/core/timer_list.h"
#include "engine/core/value.h"
#include "engine/routine/routine.h"

namespace ferrox {

class TimeManager : public BehaviourSingleton<TimeManager> {
 public:
  static constexpr float kGetTimeoutSeconds = 10;
  static constexpr float kPostTimeoutSeconds = 5;

  using LoadComplete = std::function<void(const std::string& text)>;
  using ErrorFunc = std::function<void()>;
  using Complete = std::function<void(const std::string& text, const engine::Bytes& bytes)>;
  using Headers = std::map<std::string, std::string>;
  /// True turns a transfer that succeeded into an error.
  using ConditionError = std::function<bool(const Headers& headers)>;

  // --- Timers (see TimerList for the pass rules) ---
  void AddTimeListener(std::string timeKey, TimerCallback finishFunc, std::optional<engine::ParamArr> paramArr,
                       int times, float span) {
    timeList.AddTimeListener(std::move(timeKey), std::move(finishFunc), std::move(paramArr), times, span);
  }
  void RemoveTimeListener(std::string_view timeKey) { timeList.RemoveTimeListener(timeKey); }
  const TimerList& timers() const { return timeList; }

  // --- Web requests; every callback is optional ---
  /// Starts RequestGetData on this service.
  void AddGetHttpData(std::string url, LoadComplete loadcomplateFunc, ErrorFunc errorFunc = {});
  /// GET with a 10 s time-out; loadcomplateFunc(body) or errorFunc().
  engine::Routine RequestGetData(std::string url, LoadComplete loadcomplateFunc, ErrorFunc errorFunc = {});
  /// Starts RequestPostWeb on this service.
  void AddRequestJsonData(std::string url, std::string paramStr, LoadComplete callback, ErrorFunc error = {});
  /// JSON POST with a 5 s time-out; callback(body) or error().
  engine::Routine RequestPostWeb(std::string requestURL, std::string jsonBody, LoadComplete callback,
                                 ErrorFunc error = {});
  /// Any method, raw body (attached when not empty), Content-Type header and a
  /// time-out in seconds; complete(text, bytes), or error() on a network or
  /// HTTP error, or when conditionError(headers) says so.
  engine::Routine IAddCustomRequestJsonData(std::string uri, float timeout, std::string method, std::string contenttype,
                                            engine::Bytes bytes, Complete complete, ErrorFunc error,
                                            ConditionError conditionError);

  /// Escapes text for a JSON string literal: quote, apostrophe, slash,
  /// backslash, \b \t \n \f \r. Every other character is copied unchanged.
  static std::string toGoodJsonStr(std::string_view str);

  // --- The remote word check ---
  // The check routines live with the word filter (client/account), built on
  // the request routines above; it registers them here at start-up.
  using SensitiveWordsRoutine = std::function<engine::Routine(TimeManager& self, std::string toCheck,
                                                              std::function<void(const std::string&)> Callback,
                                                              std::function<void()> TimeoutCallback)>;
  static void SetSensitiveWordsRoutine(SensitiveWordsRoutine routine);
  /// Starts the registered check routine on this service and returns.
  void CheckSensitiveWords(std::string toCheck, std::function<void(const std::string&)> Callback,
                           std::function<void()> TimeoutCallback);

  void Update() override;
  std::string TypeName() const override { return "TimeManager"; }

 private:
  TimerList timeList;
};

}  // namespace ferrox
