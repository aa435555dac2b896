#pragma once
// Input: keys, named buttons and named axes. A driver (bot, test, touch layer)
// sets them between frames; behaviours read them during the frame. "Down" and
// "Up" last for exactly one frame, even for a press and release between frames.
// A named button also reads as the axis of its name (1 held, 0 up) unless that
// axis was set, so "button held, or axis above 0.1" holds for a tap too.
#include <bitset>
#include <map>
#include <string>
#include <string_view>

namespace engine {

enum class KeyCode : int {
  None = 0,
  Backspace,
  Tab,
  Return,
  Escape,
  Space,
  Delete,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Mouse0,
  Mouse1,
  Mouse2,
  Menu,
  Count
};

/// The per-engine input state: driver side and query side.
class InputState {
 public:
  // Driver side.
  void PressKey(KeyCode k);
  void ReleaseKey(KeyCode k);
  /// Press now, release after the next frame: down for one frame.
  void TapKey(KeyCode k);
  void PressButton(std::string_view name);
  void ReleaseButton(std::string_view name);
  void TapButton(std::string_view name);
  void SetAxis(std::string_view name, float value);
  /// Motion axes (look drags): deltas add up until the next frame, which reads
  /// their sum; a frame without motion reads 0.
  void AddAxisDelta(std::string_view name, float delta);
  void ResetAll();

  // Query side (meaningful during a frame).
  bool GetKey(KeyCode k) const { return held_[Index(k)] || down_[Index(k)]; }
  bool GetKeyDown(KeyCode k) const { return down_[Index(k)]; }
  bool GetKeyUp(KeyCode k) const { return up_[Index(k)]; }
  bool anyKeyDown() const { return down_.any(); }
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;
  /// Unknown axes read 0.
  float GetAxis(std::string_view name) const;
  float GetAxisRaw(std::string_view name) const { return GetAxis(name); }

  /// Called by the engine at the start of each frame.
  void BeginFrame();

 private:
  static constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count);
  static std::size_t Index(KeyCode k) {
    const auto i = static_cast<std::size_t>(k);
    return i < kKeys ? i : 0;
  }
  struct Button {
    bool held = false, pressed = false, released = false, tap = false;
    bool down = false, up = false;
  };
  std::bitset<kKeys> held_, pressed_, released_, tap_, down_, up_;
  std::map<std::string, Button, std::less<>> buttons_;
  std::map<std::string, float, std::less<>> axes_;
  std::map<std::string, float, std::less<>> motion_;  // pending sums of AddAxisDelta
};

/// Static access for behaviours: forwards to the current Engine's InputState.
struct Input {
  static bool GetKey(KeyCode k);
  static bool GetKeyDown(KeyCode k);
  static bool GetKeyUp(KeyCode k);
  static bool anyKeyDown();
  static bool GetButton(std::string_view name);
  static bool GetButtonDown(std::string_view name);
  static bool GetButtonUp(std::string_view name);
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name);
};

}  // namespace engine
