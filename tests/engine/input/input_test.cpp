/*
 * Drives the engine's input state by hand and checks what a behaviour reads from it frame by
 * frame. Watcher appends letters for the down, held and up reads of one key and one button and
 * closes each frame with a bar, so a whole run compares as one string. Presses made before a frame
 * are seen in that frame's Update.
 */
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace engine {
namespace {

// Records what the back key and the fire button read during each frame.
class Watcher : public Behaviour {
 public:
  std::string log;
  void Update() override {
    log += Input::GetKeyDown(KeyCode::Escape) ? "D" : "";
    log += Input::GetKey(KeyCode::Escape) ? "H" : "";
    log += Input::GetKeyUp(KeyCode::Escape) ? "U" : "";
    log += Input::GetButtonDown("Fire") ? "f" : "";
    log += Input::GetButton("Fire") ? "b" : "";
    log += Input::GetButtonUp("Fire") ? "u" : "";
    log += "|";
  }
};

class InputTest : public ::testing::Test {
 protected:
  Engine eng{testing::TempSettings()};
  Watcher& w = eng.scene().CreateObject("W").AddComponent<Watcher>();
  InputState& in = eng.input();
};

TEST_F(InputTest, KeyDownLastsOneFrameHeldUntilReleased) {
  in.PressKey(KeyCode::Escape);
  eng.RunFrames(2);
  in.ReleaseKey(KeyCode::Escape);
  eng.RunFrames(2);
  EXPECT_EQ(w.log, "DH|H|U||");
}

// A tap needs no release call: it reads as down and held in one frame and as up in the next.
TEST_F(InputTest, TapIsDownOneFrameThenUp) {
  in.TapKey(KeyCode::Escape);
  in.TapButton("Fire");
  eng.RunFrames(3);
  EXPECT_EQ(w.log, "DHfb|Uu||");
}

// Both edges of the key fall before the first frame, so that frame logs D, H and U together. Fire
// is never released, so its b goes on in the second frame.
TEST_F(InputTest, PressAndReleaseBetweenFramesIsNotLost) {
  in.PressKey(KeyCode::Escape);
  in.ReleaseKey(KeyCode::Escape);
  in.PressButton("Fire");
  eng.RunFrames(2);
  EXPECT_EQ(w.log, "DHUfb|b|");
}

TEST_F(InputTest, AxesReadWhatTheDriverSet) {
  EXPECT_EQ(in.GetAxis("Horizontal"), 0.0f);
  in.SetAxis("Horizontal", -0.5f);
  EXPECT_EQ(in.GetAxis("Horizontal"), -0.5f);
  in.ResetAll();
  EXPECT_EQ(in.GetAxis("Horizontal"), 0.0f);
}

}  // namespace
}  // namespace engine
