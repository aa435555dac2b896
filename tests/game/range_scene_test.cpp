// The practice range loads clean, and its scripted driver walks, sprints,
// crouches, jumps, climbs and drops the player through the touch controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/combat/playercontroller.h"
#include "client/combat/range_driver.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "tests/remove_at_exit.h"

namespace ferrox::game {
namespace {

TEST(RangeScene, TheDriverTakesThePlayerThroughEveryGait) {
  RegisterGameTypes();
  engine::data::SceneLibrary library(FERROX_SOURCE_DIR "/game/scenes");
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-range-scene").string()});
  engine::data::SceneBuildResult result;
  // The builder lambda fills `result` by reference, so the errors and warnings are read only after
  // LoadScene.
  eng.RegisterScene("range", [&](engine::Scene& s) { result = library.Build(s, "range"); });
  eng.LoadScene("range");
  // Build messages are non-fatal failures, so a broken scene lists all of them before the fatal
  // null checks below end the test.
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  for (const auto& w : result.warnings) ADD_FAILURE() << w;
  auto* driver = eng.scene().FindObjectOfType<combat::RangeDriver>();
  ASSERT_NE(driver, nullptr);
  // The checks below read the driver's lines(), so they do not depend on this switch.
  driver->print = false;
  auto* body = eng.scene().FindObjectOfType<combat::playercontroller>();
  ASSERT_NE(body, nullptr);
  eng.RunFor(40, 60);
  // A mode counts as seen when its text occurs anywhere in at least one driver line; neither the
  // order nor the number of occurrences is checked.
  auto seen = [&](const char* mode) {
    return std::any_of(driver->lines().begin(), driver->lines().end(),
                       [&](const std::string& l) { return l.find(mode) != std::string::npos; });
  };
  for (const char* mode : {"walking", "sprinting", "crouching", "airborne", "climbing"})
    EXPECT_TRUE(seen(mode)) << mode;
  EXPECT_TRUE(seen("label 100"));
}

}  // namespace
}  // namespace ferrox::game
