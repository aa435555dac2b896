#pragma once
// The bot brain's runtime: a bot plays a screen as a script, a C++20
// coroutine that waits for things to show and then acts, like a person:
//
//   BotTask Lobby(Bot& bot) {
//     co_await bot.Showing("Canvas/LobbyPanel", 20);
//     bot.Click("Canvas/LobbyPanel/FriendsButton");
//     co_await bot.Until([&] { return !bot.Rows("Canvas/Friends/List").empty(); }, 10, "the friend list to fill");
//     std::string first = bot.Label("Canvas/Friends/List/" + bot.Rows("Canvas/Friends/List")[0].name + "/Nick");
//   }
//
// Waits run on frame time: the owner calls Tick(dt) after every frame, and
// a wait that is over resumes the script inside Tick. A wait that times out,
// or an action the screen does not allow, makes the bot give up: BotError
// with a message naming what it waited for or tried; scripts may catch it.
// Scripts compose: `co_await SignIn(bot, ...)` runs another script to its end.
// (GCC 12 rejects a braced list inside a co_await expression: build the
// vector of paths for AnyShowing as a named local first. It also frees a
// string twice when a lambda capturing it by value, or a text built with +, is
// made inside a co_await expression: capture `this` or references, and build
// the text as a named local.)

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/bots/bot_view.h"

namespace ferrox::bots {

/// Why a bot gave up.
class BotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BotTask {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    BotTask get_return_object() { return BotTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct Resume {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          if (auto c = h.promise().continuation) return c;
          return std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return Resume{};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  BotTask() = default;
  BotTask(BotTask&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  BotTask& operator=(BotTask&& o) noexcept {
    if (this != &o) {
      Reset();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  ~BotTask() { Reset(); }

  /// Awaiting a task runs it to its end; its error is rethrown in the caller.
  bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    m_handle.promise().continuation = caller;
    return m_handle;
  }
  void await_resume() const {
    if (m_handle && m_handle.promise().error) std::rethrow_exception(m_handle.promise().error);
  }

 private:
  friend class Bot;
  explicit BotTask(std::coroutine_handle<promise_type> h) : m_handle(h) {}
  void Reset() {
    if (m_handle) m_handle.destroy();
    m_handle = {};
  }
  std::coroutine_handle<promise_type> m_handle;
};

class Bot {
 public:
  explicit Bot(BotView& view) : m_view(view) {}
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  BotView& view() { return m_view; }
  /// Frame time seen so far.
  double Now() const { return m_now; }

  // --- inside a script -------------------------------------------------------
  struct Wait {
    Bot& bot;
    bool await_ready() { return bot.Check(); }
    void await_suspend(std::coroutine_handle<> h) { bot.m_wait.resume = h; }
    /// The index of the condition that held (AnyShowing); throws on time-out.
    int await_resume() { return bot.FinishWait(); }
  };
  /// Until the object at `path` shows.
  Wait Showing(std::string_view path, double timeoutSeconds);
  /// Until the object at `path` no longer shows (the screen moved on).
  Wait Hidden(std::string_view path, double timeoutSeconds);
  /// Until one of `paths` shows; co_await gives the index of the first that does
  /// (earlier paths win when several show).
  Wait AnyShowing(std::vector<std::string> paths, double timeoutSeconds);
  /// Until `done()` holds; `what` completes "waited N s for ...".
  Wait Until(std::function<bool()> done, double timeoutSeconds, std::string_view what);
  /// Lets `seconds` of frame time pass (a person looking at the screen).
  Wait Seconds(double seconds);

  /// Types into the field at `path` (replacing its text); gives up when it cannot.
  void Type(std::string_view path, std::string_view text);
  /// Presses the object at `path`; gives up when it cannot.
  void Click(std::string_view path);
  /// The label's text; gives up when there is no label at `path`.
  std::string Label(std::string_view path);
  bool IsShowing(std::string_view path) { return m_view.IsShowing(path); }
  /// The children of `path` that are showing (a list's visible rows), in order.
  std::vector<ChildInfo> Rows(std::string_view path);
  /// Every child of `path`, showing or not.
  std::vector<ChildInfo> Children(std::string_view path) { return m_view.Children(path); }

  // --- owner side ------------------------------------------------------------
  /// Starts the script; it runs at once up to its first wait.
  void Start(BotTask script);
  /// Advances frame time and resumes the script when its wait is over.
  void Tick(double dt);
  bool Done() const { return m_finished; }
  bool Failed() const { return m_finished && !m_failure.empty(); }
  /// Why the script gave up (empty while running or after success).
  const std::string& Failure() const { return m_failure; }
  /// What the script is waiting for ("Canvas/LoginPanel to show"); empty when not waiting.
  std::string Waiting() const { return m_wait.resume ? m_wait.what : std::string(); }
  /// Ends a running script from outside (an overall deadline) with `why`.
  void Abandon(std::string why);

 private:
  struct PendingWait {
    std::function<int()> done;  // index of the condition that holds, or -1
    double deadline = 0;
    std::string what;  // "Canvas/LoginPanel to show"
    double timeout = 0;
    bool silentTimeout = false;  // Seconds(): running out is the point
    std::coroutine_handle<> resume;
    int result = -1;
  };
  Wait Begin(std::function<int()> done, double timeout, std::string what, bool silent = false);
  bool Check();
  int FinishWait();
  void AfterResume();

  BotView& m_view;
  double m_now = 0;
  PendingWait m_wait;
  BotTask m_script;
  bool m_finished = false;
  std::string m_failure;
};

/// Seconds as short text ("2.5").
std::string SecondsText(double seconds);

}  // namespace ferrox::bots
