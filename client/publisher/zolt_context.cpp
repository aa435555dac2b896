/*
 * Holds one shared context and looks the current activity up anew on each request.
 */
#include "client/publisher/zolt_context.h"

namespace ferrox::publisher {

std::shared_ptr<ZoltContext> ZoltContext::GetInstance() {
  static const auto instance = std::make_shared<ZoltContext>();
  return instance;
}

engine::java::JObject ZoltContext::GetActivity() const {
  const engine::java::JValue v = engine::java::Bridge().GetStatic(kPlayerClass, kCurrentActivityField);
  // get_if gives null when the field holds something other than an object.
  const auto* activity = std::get_if<engine::java::JObject>(&v);
  return activity ? *activity : nullptr;
}

}  // namespace ferrox::publisher
