#pragma once
// The boot scene: the first scene of the game, holding the application core.

#include <string_view>

#include "engine/runtime/engine.h"

namespace ferrox::game {

inline constexpr std::string_view kBootSceneName = "Boot";
/// The object that carries the core behaviours.
inline constexpr std::string_view kAppObjectName = "App";

/// Registers the boot scene's builder: one object, kAppObjectName, with
/// GameApp, TimeManager, DontDestoryObj, QuitOnEscapeOrBack and Resolution.
void RegisterBootScene(engine::Engine& engine);

}  // namespace ferrox::game
