#pragma once
// The map of a live scene as a replay stores it: every active box and sphere
// collider that is not a trigger, seen from above (character controllers and
// inactive templates are left out).
#include <vector>

#include "client/replay/replay_records.h"

namespace engine {
class Scene;
}

namespace ferrox::replay {

std::vector<MapShape> MapFromScene(const engine::Scene& scene);

}  // namespace ferrox::replay
