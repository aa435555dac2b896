#pragma once
// Keyed frame-time timers. Time is an input: Pass(dt) is one frame.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"

namespace ferrox {

using TimerCallback = std::function<void(const engine::ParamArr&)>;

/// One timer.
struct TimeUnit {
  std::string timeKey;  // not unique
  TimerCallback callback;
  int times = 0;  // firings left; negative: forever; 0: finished
  std::optional<engine::ParamArr> paramsArr;  // handed unchanged at every firing
  float span = 0;       // seconds left until the next firing
  float beginSpan = 0;  // the period
};

class TimerList {
 public:
  /// Appends a timer with span = beginSpan = `span`. Keys may repeat.
  void AddTimeListener(std::string timeKey, TimerCallback finishFunc, std::optional<engine::ParamArr> paramArr,
                       int times, float span);

  /// Removes every timer whose key equals `timeKey`.
  void RemoveTimeListener(std::string_view timeKey);

  /// One frame's pass over the timers, in list order. A forever timer that
  /// fires ends the pass. Handlers may add timers (first counted down on the
  /// next pass) and remove timers (never visited again). A handler's
  /// exception ends the pass and propagates; the list stays consistent.
  void Pass(float dt);

  std::size_t size() const { return m_counts.size() - m_removed + m_added.size(); }
  bool empty() const { return size() == 0; }

 private:
  // The pass touches only the counting fields, kept apart from the key,
  // handler and arguments so that a long list stays cache-friendly.
  struct Count {
    float span;
    float beginSpan;
    int times;
    bool removed;
  };
  struct Body {
    std::string timeKey;
    TimerCallback callback;
    std::optional<engine::ParamArr> paramsArr;
  };
  struct Pending {
    Count count;
    Body body;
  };
  void Settle();

  // timeList, in the order added, as two parallel vectors.
  std::vector<Count> m_counts;
  std::vector<Body> m_bodies;
  std::vector<Pending> m_added;  // added during a pass, joins at its end
  std::size_t m_removed = 0;     // removed entries still in the vectors
  bool m_inPass = false;
};

}  // namespace ferrox
