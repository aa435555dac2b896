#pragma once
// The match layer's component types, for scenes to name.

namespace engine::data {
class ComponentRegistry;
}

namespace ferrox::match {

/// "MatchFlow" with the fields "settings" (an object of MatchSettings' names:
/// "killLimit", "timeLimit", ...; the room's properties win over them) and
/// "leaveRoomAtEnd".
void RegisterMatchComponents(engine::data::ComponentRegistry& registry);

}  // namespace ferrox::match
