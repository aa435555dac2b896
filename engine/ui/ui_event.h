#pragma once
// UIEvent: a list of listeners added at run time (button clicks, value changes).
// Listeners run in the order added; changes during Invoke take effect next
// time. Copies (Instantiate) start with no listeners, like any run-time wiring.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  using Token = std::uint64_t;

  UIEvent() = default;
  UIEvent(const UIEvent&) {}
  UIEvent& operator=(const UIEvent&) { return *this; }

  Token AddListener(Listener fn) {
    listeners_.emplace_back(++next_, std::move(fn));
    return next_;
  }
  void RemoveListener(Token t) {
    std::erase_if(listeners_, [t](const auto& l) { return l.first == t; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }

  void Invoke(Args... args) const {
    const auto copy = listeners_;
    for (const auto& [t, fn] : copy)
      if (fn) fn(args...);
  }

 private:
  std::vector<std::pair<Token, Listener>> listeners_;
  Token next_ = 0;
};

}  // namespace engine
