#pragma once
// Routines: C++20 coroutines that resume on later frames.
//
//   Routine Blink() {
//     for (;;) { Toggle(); co_await WaitSeconds(0.5f); }
//   }
//   StartCoroutine(Blink());          // from a Behaviour
//
// A routine runs at once up to its first suspension. It belongs to the
// behaviour that started it and is destroyed (its frame freed) when that
// behaviour's object is deactivated or destroyed. A routine may co_await
// another Routine (runs it to the end), NextFrame(), WaitSeconds(t) (frame
// time), WaitUntil(pred)/WaitWhile(pred) (checked once per frame) or a
// WebRequest (see engine/web/web_request.h).
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class RoutineScheduler;

/// Names one started routine; stale once the routine has ended or was stopped.
struct RoutineId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  explicit operator bool() const { return generation != 0; }
  bool operator==(const RoutineId&) const = default;
};

class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  // Kept small: a frame of a simple routine fits one 64-byte pool block. The
  // scheduler is not stored: awaiters run inside its resume and ask
  // RoutineScheduler::Resuming().
  struct promise_type {
    std::uint32_t slot = 0;  // slot of the outermost routine
    std::uint32_t generation = 0;
    std::coroutine_handle<> continuation;  // the awaiting routine, when nested
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    // Frames come from the engine's size-class pools: started together, they
    // sit together, and resuming many of them streams through memory.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  bool valid() const { return static_cast<bool>(h_); }
  /// Hands the coroutine frame over to the caller (the scheduler).
  Handle Release() { return std::exchange(h_, {}); }

  // Awaiting a nested routine: runs it until it ends, rethrows what it threw.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept {
    auto& c = h_.promise();
    c.slot = parent.promise().slot;
    c.generation = parent.promise().generation;
    c.continuation = parent;
    return h_;
  }
  void await_resume() {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

/// Resume on the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

/// Resume on the first frame whose time is at least now + seconds (at least one frame later).
struct WaitSeconds {
  explicit WaitSeconds(float s) : seconds(s) {}
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

/// Resume once pred() is true; checked now and then once per frame.
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
  std::function<bool()> pred;
  bool await_ready() const { return pred(); }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

/// Resume once pred() is false.
struct WaitWhile : WaitUntil {
  explicit WaitWhile(std::function<bool()> p) : WaitUntil([p = std::move(p)] { return !p(); }) {}
};

}  // namespace engine
