/*
 * Gathers input set between frames and presents it as a fixed picture for one frame. The driver
 * calls record edges in pressed and released flags; BeginFrame moves those into the down and up
 * flags that the queries read, then clears them for the next round. Keys live in bitsets, buttons
 * in a map by name, under the same rules. The static Input calls forward to the current engine's
 * state.
 */
#include "engine/input/input.h"

#include "engine/runtime/engine.h"

namespace engine {

void InputState::PressKey(KeyCode k) {
  const auto i = Index(k);
  // Only the change from up to held is an edge, so repeated presses of a held key give no further
  // "down".
  if (!held_[i]) pressed_[i] = true;
  held_[i] = true;
}

void InputState::ReleaseKey(KeyCode k) {
  const auto i = Index(k);
  // A press and release between two frames leaves both edges set, so the next frame reports down
  // and up together.
  if (held_[i] || pressed_[i]) released_[i] = true;
  held_[i] = false;
}

void InputState::TapKey(KeyCode k) {
  PressKey(k);
  tap_[Index(k)] = true;
}

void InputState::PressButton(std::string_view name) {
  auto it = buttons_.find(name);
  if (it == buttons_.end()) it = buttons_.emplace(std::string(name), Button{}).first;
  if (!it->second.held) it->second.pressed = true;
  it->second.held = true;
}

void InputState::ReleaseButton(std::string_view name) {
  auto it = buttons_.find(name);
  // A button that was never pressed has no entry and no edge to report.
  if (it == buttons_.end()) return;
  if (it->second.held || it->second.pressed) it->second.released = true;
  it->second.held = false;
}

void InputState::TapButton(std::string_view name) {
  PressButton(name);
  buttons_.find(name)->second.tap = true;
}

void InputState::SetAxis(std::string_view name, float value) {
  auto it = axes_.find(name);
  if (it == axes_.end())
    axes_.emplace(std::string(name), value);
  else
    it->second = value;
}

void InputState::AddAxisDelta(std::string_view name, float delta) {
  auto it = motion_.find(name);
  if (it == motion_.end())
    motion_.emplace(std::string(name), delta);
  else
    it->second += delta;
}

// Presses still waiting for BeginFrame are kept, and held keys and buttons get a release edge.
// Clearing the axes lets a button's name read as its axis again.
void InputState::ResetAll() {
  for (std::size_t i = 0; i < kKeys; ++i)
    if (held_[i]) released_[i] = true;
  held_.reset();
  tap_.reset();
  for (auto& [n, b] : buttons_) {
    if (b.held) b.released = true;
    b.held = b.tap = false;
  }
  axes_.clear();
  for (auto& [n, pending] : motion_) pending = 0;
}

void InputState::BeginFrame() {
  // A tap from the last frame is released now.
  const auto tapped = tap_ & ~pressed_;
  // A tap whose press is still pending is left alone. Frame 1 shows it as down; at frame 2 it is
  // no longer pending, so it is released and reads as up.
  released_ |= tapped & held_;
  held_ &= ~tapped;
  tap_ &= pressed_;
  down_ = pressed_;
  up_ = released_;
  pressed_.reset();
  released_.reset();
  for (auto& [n, b] : buttons_) {
    if (b.tap && !b.pressed) {
      if (b.held) b.released = true;
      b.held = b.tap = false;
    }
    b.down = b.pressed;
    b.up = b.released;
    b.pressed = b.released = false;
  }
  // Entries stay in the map after their first motion, so a frame without motion writes 0 over the
  // last sum.
  for (auto& [n, pending] : motion_) {
    SetAxis(n, pending);
    pending = 0;
  }
}

bool InputState::GetButton(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && (it->second.held || it->second.down);
}
bool InputState::GetButtonDown(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && it->second.down;
}
bool InputState::GetButtonUp(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && it->second.up;
}
float InputState::GetAxis(std::string_view name) const {
  auto it = axes_.find(name);
  // A set axis wins even at 0; the button of that name is consulted only when no axis entry
  // exists.
  if (it != axes_.end()) return it->second;
  return GetButton(name) ? 1.0f : 0.0f;
}

static InputState& Cur() { return Engine::Current().input(); }
bool Input::GetKey(KeyCode k) { return Cur().GetKey(k); }
bool Input::GetKeyDown(KeyCode k) { return Cur().GetKeyDown(k); }
bool Input::GetKeyUp(KeyCode k) { return Cur().GetKeyUp(k); }
bool Input::anyKeyDown() { return Cur().anyKeyDown(); }
bool Input::GetButton(std::string_view n) { return Cur().GetButton(n); }
bool Input::GetButtonDown(std::string_view n) { return Cur().GetButtonDown(n); }
bool Input::GetButtonUp(std::string_view n) { return Cur().GetButtonUp(n); }
float Input::GetAxis(std::string_view n) { return Cur().GetAxis(n); }
float Input::GetAxisRaw(std::string_view n) { return Cur().GetAxisRaw(n); }

}  // namespace engine
