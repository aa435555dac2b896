#pragma once
// The publisher plugin's context: the single context object and the phone's
// current activity, read from the engine's player class through the Java
// bridge. Any thread.

#include <memory>

#include "engine/java/java_bridge.h"

namespace ferrox::publisher {

/// The engine's player class and its field holding the current activity.
inline const engine::java::JavaClass kPlayerClass{"ferrox.player.FerroxPlayer"};
inline constexpr const char* kCurrentActivityField = "currentActivity";

class ZoltContext {
 public:
  static std::shared_ptr<ZoltContext> GetInstance();
  /// The current activity, or null when the bridge has none.
  engine::java::JObject GetActivity() const;
};

}  // namespace ferrox::publisher
