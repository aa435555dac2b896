#pragma once
// A replay as the page reads it (JSON).
#include <nlohmann/json_fwd.hpp>

#include "client/replay/replay_reader.h"

namespace ferrox::replay {

/// Frames as [t, [[id, x, z, yaw, alive], ...]]; shots, explosions and
/// deaths keep only the ground coordinates (x, z) a view from above needs.
nlohmann::json ReplayToJson(const Replay& r);

}  // namespace ferrox::replay
