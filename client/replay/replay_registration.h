#pragma once
// The replay components scenes may name: "MatchRecorder" (`folder`,
// `writePicture`, `pictureWidth`).

namespace engine::data {
class ComponentRegistry;
}

namespace ferrox::replay {

void RegisterReplayComponents(engine::data::ComponentRegistry& r);

}  // namespace ferrox::replay
