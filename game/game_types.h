#pragma once
// Everything the game's scenes can name: component types with their fields
// and machine action types. Call once, before the first scene loads.

namespace ferrox::game {

void RegisterGameTypes();

}  // namespace ferrox::game
