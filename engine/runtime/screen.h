#pragma once
// Screen facts. Headless: SetResolution records the request and becomes the
// current resolution, so behaviours and tests can read it back.
#include <vector>

namespace engine {

struct Resolution {
  int width = 0;
  int height = 0;
  bool fullScreen = false;
  bool operator==(const Resolution&) const = default;
};

class ScreenState {
 public:
  ScreenState(int width, int height) : current_{width, height, true} {}
  int width() const { return current_.width; }
  int height() const { return current_.height; }
  bool fullScreen() const { return current_.fullScreen; }
  Resolution currentResolution() const { return current_; }
  void SetResolution(int width, int height, bool fullScreen);
  /// Every SetResolution call, oldest first.
  const std::vector<Resolution>& history() const { return history_; }

 private:
  Resolution current_;
  std::vector<Resolution> history_;
};

struct Screen {
  static int width();
  static int height();
  static bool fullScreen();
  static Resolution currentResolution();
  static void SetResolution(int width, int height, bool fullScreen);
};

}  // namespace engine
