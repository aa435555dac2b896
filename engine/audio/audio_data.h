#pragma once
// Scene data of the audio layer (include only where scenes are read).
// A clip: {"name": "walkloop", "length": 1.2}, with "tone": hz for a sine
// tone that carries samples (and "frequency", the sample rate), or the name of
// a clip declared so earlier ("walkloop"): both give the same clip. Clip
// fields of components convert by themselves (.Field on an AudioClipPtr or a
// vector of them).
#include <nlohmann/json.hpp>

#include "engine/audio/audio_clip.h"

namespace engine::data {
class ComponentRegistry;
void RegisterAudioComponents(ComponentRegistry& registry);
AudioClipPtr ReadAudioClip(const nlohmann::json& j);
}  // namespace engine::data

namespace nlohmann {
template <>
struct adl_serializer<engine::AudioClipPtr> {
  static void to_json(json& j, const engine::AudioClipPtr& c);
  static void from_json(const json& j, engine::AudioClipPtr& c) { c = engine::data::ReadAudioClip(j); }
};
}  // namespace nlohmann
