/*
 * Binds three MatchRecorder members to their field names in a ComponentRegistry; the strings are
 * the names data uses, independent of the C++ identifiers.
 */
#include "client/replay/replay_registration.h"

#include "client/replay/match_recorder.h"
#include "engine/data/component_registry.h"

namespace ferrox::replay {

void RegisterReplayComponents(engine::data::ComponentRegistry& r) {
  r.Register<MatchRecorder>("MatchRecorder")
      .Field("folder", &MatchRecorder::folder)
      .Field("writePicture", &MatchRecorder::writePicture)
      .Field("pictureWidth", &MatchRecorder::pictureWidth);
}

}  // namespace ferrox::replay
