#pragma once
// RoutineScheduler: owns the frames of started routines and resumes them in
// the routine phase of each frame. Resuming allocates nothing once warmed up.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/routine/routine.h"

namespace engine {

class Behaviour;

class RoutineScheduler {
 public:
  RoutineScheduler() = default;
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;
  ~RoutineScheduler();

  /// Takes the routine's frame and runs it to its first suspension. `owner` may be null.
  RoutineId Start(Routine routine, Behaviour* owner);
  /// Destroys the routine's frame (after its current step if it is running). Stale ids are ignored.
  void Stop(RoutineId id);
  void StopAll();
  bool IsRunning(RoutineId id) const;
  std::size_t liveCount() const { return live_; }

  /// The routine phase of one frame at frame time `now` (seconds since start).
  void RunFrame(double now);
  double now() const { return now_; }
  /// Frame time of the current frame; WaitSeconds counts from it.
  void SetNow(double now) { now_ = now; }
  /// The scheduler whose routine is being resumed on this thread, or null.
  static RoutineScheduler* Resuming() { return resuming_; }
  /// The web client awaited requests are sent on (set by the Engine).
  class WebClient* web() const {
    return web_;
  }
  void SetWebClient(class WebClient* web) { web_ = web; }

  // Used by the awaiters.
  struct Waiter {
    std::coroutine_handle<> h;
    std::uint32_t slot;
    std::uint32_t generation;
  };
  static Waiter WaiterOf(Routine::Handle h) { return {h, h.promise().slot, h.promise().generation}; }
  void QueueNextFrame(Waiter w) { next_.push_back(w); }
  void QueueAt(double wake, Waiter w);
  void QueueUntil(std::function<bool()> pred, Waiter w);
  void OnRootFinished(std::uint32_t slot) { slots_[slot].finished = true; }
  bool IsWaiterLive(const Waiter& w) const {
    return w.slot < slots_.size() && slots_[w.slot].generation == w.generation;
  }

 private:
  // Hot per-routine state, 8 bytes, checked on every resume; the rest is cold.
  struct Slot {
    std::uint32_t generation = 1;
    bool finished = false;
    bool kill = false;
  };
  struct Owner {
    Routine::Handle root;
    Behaviour* owner = nullptr;
  };
  struct Timed {
    double wake;
    std::uint64_t seq;
    Waiter w;
  };
  struct Until {
    std::function<bool()> pred;
    Waiter w;
  };

  void Resume(const Waiter& w);
  bool IsResuming(std::uint32_t slot) const;
  void Free(std::uint32_t slot);

  std::vector<Slot> slots_;
  std::vector<Owner> owners_;  // parallel to slots_
  std::vector<std::uint32_t> free_;
  std::vector<Waiter> next_, current_;
  std::vector<Timed> timed_;        // min-heap on (wake, seq)
  std::vector<Timed> timed_stage_;  // added while the timed queue is drained
  std::vector<Until> until_, until_current_;
  std::uint64_t seq_ = 0;
  double now_ = 0;
  bool in_timed_pass_ = false;
  class WebClient* web_ = nullptr;
  std::size_t live_ = 0;
  // Slots whose routine is running now, innermost last (a routine may start
  // another, which runs inside it). Kept here, not in Slot, so resuming
  // writes nothing per routine.
  static constexpr std::uint32_t kNoSlot = 0xffffffffu;
  std::uint32_t resuming_slot_ = kNoSlot;
  std::vector<std::uint32_t> outer_slots_;  // nested resumes only
  static thread_local RoutineScheduler* resuming_;
};

}  // namespace engine
