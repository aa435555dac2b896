/*
 * Checks which design size is picked for a screen and what is applied to it on each resume. The
 * size is a pure function of the screen, while the applied width alternates between two
 * neighbouring values on successive resumes.
 */
#include "client/core/resolution.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_data_dir.h"

namespace ferrox {
namespace {

// At 1.5 or wider the height is 640: 640 * 1920 / 1080 = 1137.8, cut to 1137. Narrower screens get
// width 960: 960 * 768 / 1024 = 720. The first resume moves an odd width down by one (1137 to
// 1136) and an even one up (960 to 961); the next moves it back.
TEST(Resolution, ChoosesTheDesignSizeAndFlipsTheWidthOnEveryResume) {
  const struct {
    int sw, sh;
    Resolution::Size chosen;
    std::vector<engine::Resolution> applied;  // after three resumes
  } cases[] = {
      {1920, 1080, {1137, 640}, {{1136, 640, true}, {1137, 640, true}, {1136, 640, true}}},
      {2340, 1080, {1386, 640}, {{1387, 640, true}, {1386, 640, true}, {1387, 640, true}}},
      {1024, 768, {960, 720}, {{961, 720, true}, {960, 720, true}, {961, 720, true}}},
      {1280, 720, {1137, 640}, {{1136, 640, true}, {1137, 640, true}, {1136, 640, true}}},
      {1440, 960, {960, 640}, {{961, 640, true}, {960, 640, true}, {961, 640, true}}},  // exactly 1.5
      {800, 480, {}, {}},  // computed width 1066 is not below the screen width
      {960, 640, {}, {}},  // computed width 960 equals the screen width
      {640, 960, {}, {}},  // portrait: 960 x 1440 is larger than the screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    EXPECT_EQ(Resolution::ChooseDesignSize(c.sw, c.sh), c.chosen);
    engine::Engine eng{TestEngineSettings(c.sw, c.sh)};
    auto& r = eng.scene().CreateObject("Resolution").AddComponent<Resolution>();
    eng.Step(0.1f);
    for (int i = 0; i < 3; ++i) {
      eng.app().SetPaused(true);  // pausing applies nothing
      eng.app().SetPaused(false);
    }
    EXPECT_EQ(eng.screen().history(), c.applied);
    if (c.applied.empty()) {
      EXPECT_EQ(r.scaleWidth, 0);
      EXPECT_EQ(r.scaleHeight, 0);
    }
  }
}

TEST(Resolution, DegenerateScreenIsLeftAlone) {
  // A zero height must give the empty size instead of a division by zero.
  EXPECT_EQ(Resolution::ChooseDesignSize(0, 0), Resolution::Size{});
  EXPECT_EQ(Resolution::ChooseDesignSize(1920, 0), Resolution::Size{});
}

TEST(Resolution, AStoredHeightWithoutWidthStopsEarly) {
  engine::Engine eng{TestEngineSettings(1920, 1080)};
  auto& r = eng.scene().CreateObject("Resolution").AddComponent<Resolution>();
  // This screen would otherwise get a size, so the empty history comes from the early stop.
  r.scaleHeight = 640;
  r.setDesignContentScale();
  EXPECT_TRUE(eng.screen().history().empty());
}

}  // namespace
}  // namespace ferrox
