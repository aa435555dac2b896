// A raw image's alpha cross-fade over scaled or real time.
#include <gtest/gtest.h>

#include "engine/ui/image.h"
#include "test_support.h"

namespace engine {
namespace {

TEST(CrossFadeTest, ScaledFadeWaitsOutAPauseAndUnscaledDoesNot) {
  Engine eng{testing::TempSettings()};
  auto& scaled = eng.scene().CreateObject("Pain").AddComponent<RawImage>();
  auto& unscaled = eng.scene().CreateObject("Menu").AddComponent<RawImage>();
  scaled.SetColor({1, 0, 0, 0.5f});
  eng.Step(0.25f);
  scaled.CrossFadeAlpha(0, 1, false);
  unscaled.CrossFadeAlpha(0, 1, true);
  eng.SetTimeScale(0);
  eng.Step(0.25f);
  EXPECT_FLOAT_EQ(scaled.alpha(), 1);
  EXPECT_FLOAT_EQ(unscaled.alpha(), 0.75f);
  EXPECT_EQ(eng.time().deltaTime, 0);
  EXPECT_FLOAT_EQ(eng.time().unscaledDeltaTime, 0.25f);

  eng.SetTimeScale(2);
  eng.Step(0.25f);  // half a second of game time
  EXPECT_FLOAT_EQ(scaled.alpha(), 0.5f);
  EXPECT_FLOAT_EQ(scaled.visibleAlpha(), 0.25f);  // colour alpha times fade alpha
  EXPECT_FLOAT_EQ(unscaled.alpha(), 0.5f);
  eng.Step(0.25f);
  EXPECT_FLOAT_EQ(scaled.alpha(), 0);
  EXPECT_FALSE(scaled.fading());
  EXPECT_TRUE(unscaled.fading());

  testing::LogCapture log;
  eng.SetTimeScale(-1);
  EXPECT_EQ(eng.time().timeScale, 2);
  EXPECT_TRUE(log.Contains("SetTimeScale", LogLevel::Warning));
}

}  // namespace
}  // namespace engine
