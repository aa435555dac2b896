#pragma once
// Keyed frame-time timers. Time is an input: Pass(dt) is one frame.

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"

namespace ferrox {

using TimerCallback = std::function<void(const engine::ParamArr&)>;

/// timeList: timers in the order added. A timer (a TimeUnit) has a key
/// (not unique), a callback, `times` (firings left; negative: forever; 0:
/// finished), arguments handed unchanged at every firing (absent: an empty
/// list), `span` (seconds to the next firing) and `beginSpan` (the period).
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
  // A pass reads only span and times (8 bytes a timer), kept apart from the
  // rest so that a long list stays cache-friendly.
  static constexpr int kRemoved = std::numeric_limits<int>::min();
  struct Count {
    float span;
    int times;  // kRemoved: removed, swept after the pass
  };
  struct Body {
    float beginSpan;
    std::string timeKey;
    TimerCallback callback;
    std::optional<engine::ParamArr> paramsArr;
  };
  struct Pending {
    Count count;
    Body body;
  };
  void Settle();
  /// Fires timer i; true when it is a forever timer.
  [[gnu::noinline]] bool Fire(std::size_t i);

  // timeList, in the order added, as two parallel vectors.
  std::vector<Count> m_counts;
  std::vector<Body> m_bodies;
  std::vector<Pending> m_added;  // added during a pass, joins at its end
  std::size_t m_removed = 0;     // removed entries still in the vectors
  bool m_inPass = false;
};

}  // namespace ferrox
