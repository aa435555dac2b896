#include "engine/audio/audio_data.h"

#include <unordered_map>

#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_source.h"
#include "engine/data/component_registry.h"

namespace engine::data {

namespace {

[[noreturn]] void Bad(const nlohmann::json& j, const std::string& what) {
  throw nlohmann::json::type_error::create(302, what, &j);
}

std::unordered_map<std::string, AudioClipPtr>& Clips() {
  static std::unordered_map<std::string, AudioClipPtr> clips;
  return clips;
}

}  // namespace

AudioClipPtr ReadAudioClip(const nlohmann::json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_string()) {
    auto it = Clips().find(j.get<std::string>());
    if (it == Clips().end())
      Bad(j, "no audio clip named " + j.dump() + " declared before; declare it as {\"name\", \"length\"}");
    return it->second;
  }
  if (!j.is_object() || !j.contains("name") || !j.contains("length"))
    Bad(j, "an audio clip needs \"name\" and \"length\", got " + j.dump());
  const std::string name = j["name"].get<std::string>();
  const float length = j["length"].get<float>();
  if (!(length >= 0)) Bad(j, "an audio clip's length must be >= 0");
  AudioClipPtr clip;
  if (j.contains("tone")) {
    const int rate = j.value("frequency", 22050);
    if (rate <= 0) Bad(j, "an audio clip's frequency must be positive");
    clip = AudioClip::Tone(name, j["tone"].get<float>(), length, rate);
  } else {
    clip = AudioClip::Make(name, length);
  }
  auto& slot = Clips()[name];
  if (slot && slot->length == clip->length && slot->hasSamples() == clip->hasSamples()) return slot;
  slot = clip;
  return clip;
}

void RegisterAudioComponents(ComponentRegistry& r) {
  r.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("loop", &AudioSource::loop)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Field("spatialBlend", &AudioSource::spatialBlend)
      .Field("minDistance", &AudioSource::minDistance)
      .Field("maxDistance", &AudioSource::maxDistance)
      .Custom(
          "volume", [](AudioSource& s, const nlohmann::json& j, LoadContext&) { s.SetVolume(j.get<float>()); },
          [](const AudioSource& s) { return nlohmann::json(s.volume()); })
      .Custom(
          "pitch", [](AudioSource& s, const nlohmann::json& j, LoadContext&) { s.SetPitch(j.get<float>()); },
          [](const AudioSource& s) { return nlohmann::json(s.pitch()); });
  r.Register<AudioListener>("AudioListener");
}

}  // namespace engine::data

namespace nlohmann {
void adl_serializer<engine::AudioClipPtr>::to_json(json& j, const engine::AudioClipPtr& c) {
  j = c ? json{{"name", c->name}, {"length", c->length}} : json(nullptr);
}
}  // namespace nlohmann
