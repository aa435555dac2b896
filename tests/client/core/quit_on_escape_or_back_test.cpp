/*
 * Checks that Escape, which stands for the back key, requests quitting while Space and Backspace
 * do not.
 */
#include "client/core/quit_on_escape_or_back.h"

#include <gtest/gtest.h>

#include "test_data_dir.h"

namespace ferrox {
namespace {

TEST(QuitOnEscapeOrBack, QuitsOnlyWhenTheBackKeyGoesDown) {
  const struct {
    engine::KeyCode key;
    bool quits;
  } cases[] = {{engine::KeyCode::Escape, true}, {engine::KeyCode::Space, false}, {engine::KeyCode::Backspace, false}};
  for (const auto& c : cases) {
    // A new engine per key keeps an earlier quit request from leaking into the next case.
    engine::Engine eng{TestEngineSettings()};
    eng.scene().CreateObject("Quit").AddComponent<QuitOnEscapeOrBack>();
    eng.Step(0.1f);
    eng.input().TapKey(c.key);
    eng.Step(0.1f);
    EXPECT_EQ(eng.app().quitRequested(), c.quits) << static_cast<int>(c.key);
  }
}

}  // namespace
}  // namespace ferrox
