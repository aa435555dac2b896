#pragma once
// SIGINT and SIGTERM caught while an instance lives: instead of dying, the
// program sees Requested() and winds down (stops its children, writes its
// report). The previous handlers come back with the destructor. One at a time.

namespace ferrox::bots {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// A stop signal arrived since the instance was made.
  static bool Requested();
};

}  // namespace ferrox::bots
