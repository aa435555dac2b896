/*
 * Polls input once a frame and quits on the Escape press.
 */
#include "client/core/quit_on_escape_or_back.h"

#include "engine/runtime/engine.h"

namespace ferrox {

void QuitOnEscapeOrBack::Update() {
  if (engine().input().GetKeyDown(engine::KeyCode::Escape)) engine().app().Quit();
}

}  // namespace ferrox
