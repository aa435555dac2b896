/*
 * Keeps started routines in reusable slots and resumes them from three queues: next frame, timed
 * and conditional. Start runs a routine to its first suspension, where an awaiter finds the
 * scheduler through Resuming() and queues a Waiter; RunFrame later drains the queues in that
 * order. A waiter carries its slot's generation, and Free raises that number, so entries left
 * behind by a stopped routine are skipped instead of touching a destroyed frame. A frame is never
 * destroyed while it runs: Stop sets a flag and Resume frees the slot once control returns.
 */
#include "engine/routine/routine_scheduler.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>

#include "engine/core/log.h"
#include "engine/scene/behaviour.h"

namespace engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  // A nested routine hands control straight to the one awaiting it, which then rethrows any stored
  // error. Only the outermost routine marks its slot finished.
  if (p.continuation) return p.continuation;
  if (RoutineScheduler* s = RoutineScheduler::Resuming()) s->OnRootFinished(p.slot);
  return std::noop_coroutine();
}

void NextFrame::await_suspend(Routine::Handle h) const {
  RoutineScheduler* s = RoutineScheduler::Resuming();
  assert(s && "co_await NextFrame() outside a started routine");
  s->QueueNextFrame(RoutineScheduler::WaiterOf(h));
}

void WaitSeconds::await_suspend(Routine::Handle h) const {
  RoutineScheduler* s = RoutineScheduler::Resuming();
  assert(s && "co_await WaitSeconds() outside a started routine");
  // Counts from the frame's time, so waits begun at different moments of one frame share the same
  // base.
  s->QueueAt(s->now() + seconds, RoutineScheduler::WaiterOf(h));
}

void WaitUntil::await_suspend(Routine::Handle h) {
  RoutineScheduler* s = RoutineScheduler::Resuming();
  assert(s && "co_await WaitUntil() outside a started routine");
  s->QueueUntil(std::move(pred), RoutineScheduler::WaiterOf(h));
}

thread_local RoutineScheduler* RoutineScheduler::resuming_ = nullptr;

RoutineScheduler::~RoutineScheduler() { StopAll(); }

RoutineId RoutineScheduler::Start(Routine routine, Behaviour* owner) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    owners_.emplace_back();
  }
  Slot& s = slots_[index];
  owners_[index] = {h, owner};
  s.finished = s.kill = false;
  // Awaiters read the slot and generation from the promise, so both must be set before the first
  // resume.
  h.promise().slot = index;
  h.promise().generation = s.generation;
  ++live_;
  // Taken before Resume because a routine that ends at once is freed there, which leaves this id
  // already stale for the caller.
  const RoutineId id{index, s.generation};
  Resume({h, index, s.generation});
  return id;
}

void RoutineScheduler::Resume(const Waiter& w) {
  if (w.slot >= slots_.size() || slots_[w.slot].generation != w.generation) return;
  const bool nested = resuming_slot_ != kNoSlot;
  // A routine that starts another is still on the call stack, so its slot is remembered until the
  // inner resume returns.
  if (nested) outer_slots_.push_back(resuming_slot_);
  RoutineScheduler* const outer = std::exchange(resuming_, this);
  resuming_slot_ = w.slot;
  w.h.resume();
  resuming_ = outer;
  if (nested) {
    resuming_slot_ = outer_slots_.back();
    outer_slots_.pop_back();
  } else {
    resuming_slot_ = kNoSlot;
  }
  const Slot& s = slots_[w.slot];  // resume may have grown slots_
  if (s.finished || s.kill) Free(w.slot);
}

bool RoutineScheduler::IsResuming(std::uint32_t slot) const {
  return slot == resuming_slot_ || std::find(outer_slots_.begin(), outer_slots_.end(), slot) != outer_slots_.end();
}

void RoutineScheduler::Free(std::uint32_t index) {
  Slot& s = slots_[index];
  Routine::Handle h = std::exchange(owners_[index].root, {});
  Behaviour* owner = std::exchange(owners_[index].owner, nullptr);
  // The slot is fully released before the frame is destroyed, so destructors running in the frame
  // already see the old id as stale. Generation 0 means no routine and is skipped on wrap-around.
  ++s.generation;
  if (s.generation == 0) s.generation = 1;
  s.finished = s.kill = false;
  free_.push_back(index);
  --live_;
  if (h) {
    if (h.done() && h.promise().error) {
      std::string what = "unknown exception";
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& e) { what = e.what(); } catch (...) {
      }
      LogError(std::string("Exception in routine") + (owner ? std::string(" of ") + owner->TypeName() : std::string()) +
               ": " + what);
    }
    h.destroy();  // frees nested routines held in its frame as well
  }
}

void RoutineScheduler::Stop(RoutineId id) {
  if (id.index >= slots_.size() || slots_[id.index].generation != id.generation || !id.generation) return;
  Slot& s = slots_[id.index];
  // Covers outer routines too: if A starts B and B stops A, A is only flagged, and its frame goes
  // once its own resume returns.
  if (IsResuming(id.index))
    s.kill = true;
  else
    Free(id.index);
}

void RoutineScheduler::StopAll() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i)
    if (owners_[i].root) Stop({i, slots_[i].generation});
}

bool RoutineScheduler::IsRunning(RoutineId id) const {
  return id.generation && id.index < slots_.size() && slots_[id.index].generation == id.generation &&
         owners_[id.index].root && !slots_[id.index].kill;
}

// Reversed on purpose: the standard heap functions keep the largest element in front, so this puts
// the earliest wake there, and equal times resume in the order queued.
static bool Later(const auto& a, const auto& b) { return a.wake != b.wake ? a.wake > b.wake : a.seq > b.seq; }

void RoutineScheduler::QueueAt(double wake, Waiter w) {
  Timed t{wake, seq_++, w};
  // Without staging, a routine looping on WaitSeconds(0) would be popped again in the same drain,
  // which would never end.
  if (in_timed_pass_) {
    timed_stage_.push_back(t);
    return;
  }
  timed_.push_back(t);
  std::push_heap(timed_.begin(), timed_.end(), Later<Timed, Timed>);
}

void RoutineScheduler::QueueUntil(std::function<bool()> pred, Waiter w) { until_.push_back({std::move(pred), w}); }

void RoutineScheduler::RunFrame(double now) {
  now_ = now;
  // Swapping lets routines queue for the following frame in next_ while current_ is walked, and
  // both buffers keep their capacity.
  current_.swap(next_);
  for (const Waiter& w : current_) Resume(w);
  current_.clear();

  constexpr double kEpsilon = 1e-5;  // frame times are summed from floats
  in_timed_pass_ = true;
  // With a wake time of 0.5, a frame at 0.499995 already counts as due.
  while (!timed_.empty() && timed_.front().wake <= now + kEpsilon) {
    std::pop_heap(timed_.begin(), timed_.end(), Later<Timed, Timed>);
    const Waiter w = timed_.back().w;
    timed_.pop_back();
    Resume(w);
  }
  in_timed_pass_ = false;
  for (const Timed& t : timed_stage_) {
    timed_.push_back(t);
    std::push_heap(timed_.begin(), timed_.end(), Later<Timed, Timed>);
  }
  timed_stage_.clear();

  if (!until_.empty()) {
    until_current_.swap(until_);
    for (Until& u : until_current_) {
      // The condition of a stopped routine is not called, as it may refer to variables in the
      // destroyed frame.
      if (!IsWaiterLive(u.w)) continue;
      bool ready = false;
      try {
        ready = u.pred();
      } catch (const std::exception& e) {
        LogError(std::string("Exception in a WaitUntil condition: ") + e.what());
        // A throw here happens outside the coroutine, so it cannot be caught there; the whole
        // routine is stopped.
        Stop({u.w.slot, u.w.generation});
        continue;
      }
      if (ready)
        Resume(u.w);
      else
        until_.push_back(std::move(u));
    }
    until_current_.clear();
  }
}

}  // namespace engine
