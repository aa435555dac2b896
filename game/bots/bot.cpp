/*
 * Drives one script coroutine against a screen, with frame time as its only clock. Each wait
 * factory stores its condition and deadline in the single m_wait slot; awaiting checks it at once
 * and suspends only if it does not hold yet. Tick then polls the slot and resumes the script,
 * whose FinishWait yields an index or throws. When the outermost script ends, AfterResume turns an
 * escaped exception into failure text.
 */
#include "game/bots/bot.h"

#include <cstdio>
#include <utility>

namespace ferrox::bots {

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", seconds);
  std::string s = buf;
  // Drops a zero decimal: 20 prints as "20.0" and becomes "20", while "2.5" stays.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

Bot::Wait Bot::Begin(std::function<int()> done, double timeout, std::string what, bool silent) {
  m_wait = PendingWait{std::move(done), m_now + timeout, std::move(what), timeout, silent, {}, -1};
  return Wait{*this};
}

Bot::Wait Bot::Showing(std::string_view where, double timeout) {
  // Copied because the condition is polled on later ticks, when the caller's view may be gone.
  std::string path(where);
  std::string what = path + " to show";
  return Begin([this, path = std::move(path)] { return m_view.IsShowing(path) ? 0 : -1; }, timeout, std::move(what));
}

Bot::Wait Bot::Hidden(std::string_view where, double timeout) {
  std::string path(where);
  std::string what = path + " to go away";
  return Begin([this, path = std::move(path)] { return m_view.IsShowing(path) ? -1 : 0; }, timeout, std::move(what));
}

Bot::Wait Bot::AnyShowing(std::vector<std::string> paths, double timeout) {
  std::string what = "one of ";
  for (std::size_t i = 0; i < paths.size(); ++i) what += (i ? ", " : "") + paths[i];
  what += " to show";
  return Begin(
      [this, paths = std::move(paths)] {
        for (std::size_t i = 0; i < paths.size(); ++i)
          if (m_view.IsShowing(paths[i])) return static_cast<int>(i);
        return -1;
      },
      timeout, std::move(what));
}

Bot::Wait Bot::Until(std::function<bool()> done, double timeout, std::string_view what) {
  return Begin([done = std::move(done)] { return done() ? 0 : -1; }, timeout, std::string(what));
}

Bot::Wait Bot::Seconds(double seconds) {
  // The condition never holds, so only the deadline ends this wait; silent makes that a normal
  // return of 0.
  return Begin([] { return -1; }, seconds, "", true);
}

bool Bot::Check() {
  if (m_wait.done) m_wait.result = m_wait.done();
  return m_wait.result >= 0;
}

int Bot::FinishWait() {
  PendingWait w = std::move(m_wait);
  // Emptied before the throw, so a script that catches the error can begin another wait.
  m_wait = {};
  if (w.result >= 0 || w.silentTimeout) return w.result < 0 ? 0 : w.result;
  throw BotError("waited " + SecondsText(w.timeout) + " s for " + w.what);
}

void Bot::Type(std::string_view path, std::string_view text) {
  if (!m_view.Type(path, text))
    throw BotError("cannot type into " + std::string(path) +
                   (m_view.IsShowing(path) ? ": it takes no typing" : ": it is not showing"));
}

void Bot::Click(std::string_view path) {
  if (!m_view.Click(path))
    throw BotError("cannot press " + std::string(path) +
                   (m_view.IsShowing(path) ? ": nothing takes the press" : ": it is not showing"));
}

std::string Bot::Label(std::string_view path) {
  auto text = m_view.ReadLabel(path);
  if (!text) throw BotError("no label at " + std::string(path));
  return *text;
}

std::vector<ChildInfo> Bot::Rows(std::string_view path) {
  std::vector<ChildInfo> rows;
  for (auto& c : m_view.Children(path))
    if (c.showing) rows.push_back(std::move(c));
  return rows;
}

void Bot::Start(BotTask script) {
  m_script = std::move(script);
  m_finished = false;
  m_failure.clear();
  // Must precede resume(), which stores the script's first wait here.
  m_wait = {};
  if (!m_script.m_handle) {
    m_finished = true;
    return;
  }
  m_script.m_handle.resume();
  AfterResume();
}

void Bot::Tick(double dt) {
  m_now += dt;
  if (m_finished || !m_wait.resume) return;
  // The condition is tested first, so one that holds on the very frame the deadline passes still
  // succeeds.
  if (!Check() && m_now < m_wait.deadline) return;
  // Cleared before resuming, because the script may store its next wait's handle during resume().
  std::coroutine_handle<> h = std::exchange(m_wait.resume, {});
  h.resume();
  AfterResume();
}

void Bot::AfterResume() {
  auto h = m_script.m_handle;
  if (!h || !h.done()) return;
  m_finished = true;
  if (auto error = h.promise().error) {
    try {
      std::rethrow_exception(error);
    } catch (const BotError& e) { m_failure = e.what(); } catch (const std::exception& e) {
      m_failure = std::string("the bot's script failed: ") + e.what();
    } catch (...) { m_failure = "the bot's script failed"; }
    // An empty message would make Failed() report success.
    if (m_failure.empty()) m_failure = "gave up";
  }
}

void Bot::Abandon(std::string why) {
  if (m_finished) return;
  // Drops the handle into the coroutine frame that the next line destroys; the script must be
  // suspended here, not running.
  m_wait = {};
  m_script = {};
  m_finished = true;
  m_failure = why.empty() ? "abandoned" : std::move(why);
}

}  // namespace ferrox::bots
